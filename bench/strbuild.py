line, total, count, last, w = '', 0, 0, '', ''
table = str.maketrans('0123456789', 'abcdefghij')
for n in range(1, 1000001):
    w = ('%07d' % n).translate(table)
    line += w[::-1] + ' '
    if len(line) <= 70:
        continue
    total += len(line.rstrip(' \t\n\v\f\r'))
    count += 1
    last = line
    line = ''
print(count, total)
print('-' * 10 + w)
print(last)
