import re, sys
digits = re.compile(r'[0-9]+')
xyz = re.compile(r'[xyz]')
out = sys.stdout
for line in sys.stdin:
    line = line.rstrip('\n')
    line = line.replace('the', 'THE').replace('ing', 'ING')
    line = digits.sub('#', line)
    line = line.replace(', ', ',')
    line = xyz.sub('*', line)
    out.write(line + '\n')
