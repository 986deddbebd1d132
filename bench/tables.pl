use strict;
use warnings;
my %t;
for my $j (1 .. 10000000) {
    my $k = ($j % 1000000) * 1009 % 1000000;
    $t{$k}++;
}
print scalar(keys %t), "\n";
print "$t{0} $t{123456}\n";
