import re, sys
n = c = 0
word = re.compile(r'[A-Za-z]+')
for line in sys.stdin:
    for w in word.findall(line):
        n += 1
        c += len(w)
print(f"{n} words, {c} letters")
