my ($n, $c) = (0, 0);
while (my $l = <STDIN>) {
    while ($l =~ /([A-Za-z]+)/g) { $n++; $c += length $1; }
}
print "$n words, $c letters\n";
