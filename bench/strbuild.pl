use strict;
use warnings;
my ($line, $total, $count, $last, $w) = ('', 0, 0, '', '');
for (my $n = 1; $n <= 1000000; $n++) {
    $w = sprintf('%07d', $n);
    $w =~ tr/0123456789/abcdefghij/;
    $line .= reverse($w) . ' ';
    next unless length($line) > 70;
    (my $t = $line) =~ s/[ \t\n\x0b\f\r]+\z//;
    $total += length($t);
    $count++;
    $last = $line;
    $line = '';
}
print "$count $total\n";
print '-' x 10, "$w\n";
print "$last\n";
