# The same job as tlac with its default options, line by line in perl.
while (<STDIN>) {
    s/[\r\n]+\z//;
    my $instruction = 0;
    if (length($_) >= 2 && /^[ \t]/) {
        my ($c) = /^[ \t]+([^ \t])/;
        $c = substr($_, -1) unless defined $c;
        $instruction = $c ne '@' && $c ne '.';
    }
    print $_, "\n";
    print " DEBUG_CODE\n" if $instruction;
}
print "\n";
