while (my $l = <STDIN>) {
    chomp $l;
    $l =~ s/the/THE/g;
    $l =~ s/ing/ING/g;
    $l =~ s/[0-9]+/#/g;
    $l =~ s/, /,/g;
    $l =~ s/[xyz]/*/g;
    print "$l\n";
}
