n = 0
s = 0
while True:
    n = n + 1
    s = (s + n * 2 - n // 3) & 0xFFFFFFFF
    if s >= 2147483648:
        s -= 4294967296
    if not n < 10000000:
        break
print(s)
