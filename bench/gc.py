# The collector: see gc.sno.  A (list, index) pair stands for the NAME of an element.
keep = [None] * 2000
ring = [None] * 2000
for n in range(1, 400001):
    k = n % 2000
    keep[k] = "v%d" % n
    a = [n] * 8
    a[0] = (keep, k)
    ring[k] = a
total = 0
for a in ring:
    lst, i = a[0]
    total += len(lst[i]) + a[7]
print(total)
lst, i = ring[0][0]
print(lst[i])
