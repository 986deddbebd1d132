t = {}
for j in range(1, 10000001):
    k = (j % 1000000) * 1009 % 1000000
    t[k] = t.get(k, 0) + 1
print(len(t))
print(t[0], t[123456])
