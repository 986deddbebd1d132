use integer;
my ($n, $s) = (0, 0);
while (1) {
    $n = $n + 1;
    $s = ($s + $n * 2 - int($n / 3)) & 0xFFFFFFFF;
    $s -= 4294967296 if $s >= 2147483648;
    last unless $n < 10000000;
}
print "$s\n";
