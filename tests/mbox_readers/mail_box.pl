# Opens the mbox file named by the first argument with Perl's Mail::Box and
# prints every message it sees, header and body, each as its length in
# bytes, a LF, then its bytes. Used by the mail reader test.
use strict;
use warnings;
use Mail::Box::Mbox;

# trusted: keep the body's CRs; read-only and without locking, so the file
# is left as it is.
my $folder = Mail::Box::Mbox->new(
    folder    => $ARGV[0],
    access    => 'r',
    lock_type => 'NONE',
    extract   => 'ALWAYS',
    trusted   => 1,
) or die "cannot open $ARGV[0]\n";
binmode STDOUT;
for my $message ($folder->messages) {
    my $text = $message->string;
    print length($text), "\n", $text;
}
$folder->close(write => 'NEVER');
