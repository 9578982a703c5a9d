# Opens the mbox file named by the first argument with Perl's Email::Folder,
# CR LF line ends declared, and prints every message as the reader cuts it
# out: its length in bytes, a LF, then its bytes. Used by the mail reader test.
use strict;
use warnings;

package RawFolder;
use parent 'Email::Folder';

# The message as the mbox reader cut it, not parsed into an object.
sub bless_message { my ($self, $message) = @_; return $message }

package main;

my $folder = RawFolder->new($ARGV[0], reader => 'Email::Folder::Mbox', eol => "\r\n");
binmode STDOUT;
while (defined(my $message = $folder->next_message)) {
    print length($message), "\n", $message;
}
