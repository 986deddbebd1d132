t = {}
for j in range(1, 10000001):
    k = 'k' + str((j % 1000000) * 1009 % 1000000)
    t[k] = t.get(k, 0) + 1
print(len(t))
print(t['k0'], t['k123456'])
