# The collector: see gc.sno.  A reference to an element of @keep stands for the NAME.
use strict;
use warnings;
my @keep = (undef) x 2000;
my @ring = (undef) x 2000;
for my $n (1 .. 400000) {
    my $k = $n % 2000;
    $keep[$k] = "v$n";
    my @a = ($n) x 8;
    $a[0] = \$keep[$k];
    $ring[$k] = \@a;
}
my $total = 0;
$total += length(${$_->[0]}) + $_->[7] for @ring;
print "$total\n";
print ${$ring[0][0]}, "\n";
