#!/usr/bin/perl
# A stand-in printer on loopback for the end-to-end tests.
#   printer.pl raw PORTFILE OUTDIR   AppSocket: each connection's bytes go to
#                                    OUTDIR/raw.N
#   printer.pl lpd PORTFILE OUTDIR   LPD receive-job server: OUTDIR/lpd.N.queue,
#                                    .cf (control file), .df (data file) and
#                                    .order ("cf df" or "df cf")
#   printer.pl lpd-refuse-df ...     the same server, but it answers 1 to the
#                                    data-file subcommand ("\003LEN NAME") and
#                                    reads no data file bytes
#   printer.pl lpd-refuse-df-end ... the same server, but it answers 1 after the
#                                    data file's bytes and their closing NUL
# A refusing server keeps what it took as the lpd server does, and writes
# OUTDIR/lpd.N.refused ("df") when it refused; a sender must then report the
# job as not delivered.
# Binds a free port (or PORT, a fifth argument), writes it to PORTFILE,
# serves until killed.
use strict;
use warnings;
use IO::Socket::INET;

my ($Mode, $PortFile, $Out, $Port) = @ARGV;
die "usage: printer.pl raw|lpd|lpd-refuse-df|lpd-refuse-df-end PORTFILE OUTDIR [PORT]\n"
  unless $Mode && $Mode =~ /^(raw|lpd|lpd-refuse-df|lpd-refuse-df-end)$/ && $PortFile && $Out;
my $Server = IO::Socket::INET->new(LocalAddr => '127.0.0.1', LocalPort => $Port // 0, Listen => 8, ReuseAddr => 1, Proto => 'tcp')
  or die "listen: $!\n";
open(my $pf, '>', "$PortFile.tmp") or die; print $pf $Server->sockport, "\n"; close $pf;
rename("$PortFile.tmp", $PortFile) or die;
$SIG{TERM} = sub { exit 0 };
my $n = 0;

sub save { my ($name, $data) = @_; open(my $f, '>', "$Out/$name.tmp") or die; binmode $f; print $f $data; close $f; rename("$Out/$name.tmp", "$Out/$name"); }

sub readn {
  my ($c, $len) = @_;
  my $buf = '';
  while (length($buf) < $len) { my $r = read($c, my $part, $len - length($buf)); last unless $r; $buf .= $part; }
  return $buf;
}

while (my $c = $Server->accept) {
  binmode $c;
  $n++;
  if ($Mode eq 'raw') {
    my $data = '';
    while (my $r = sysread($c, my $part, 65536)) { $data .= $part; }
    save("raw.$n", $data);
    close $c;
    next;
  }
  my $cmd = <$c>;
  unless (defined $cmd && $cmd =~ /^\x02(.*)\n$/) { print $c "\x01"; close $c; next; }
  my $queue = $1;
  print $c "\0"; $c->flush;
  my @order;
  my %part;
  my $refused = '';
  while (defined(my $sub = <$c>)) {
    last unless $sub =~ /^([\x02\x03])(\d+) (\S+)\n$/;
    my ($kind, $len) = ($1 eq "\x02" ? 'cf' : 'df', $2);
    if ($kind eq 'df' && $Mode eq 'lpd-refuse-df') { print $c "\x01"; $c->flush; $refused = 'df'; last; }
    print $c "\0"; $c->flush;
    $part{$kind} = readn($c, $len);
    readn($c, 1);
    if ($kind eq 'df' && $Mode eq 'lpd-refuse-df-end') { print $c "\x01"; $c->flush; $refused = 'df'; last; }
    print $c "\0"; $c->flush;
    push @order, $kind;
  }
  save("lpd.$n.refused", $refused) if $refused;
  save("lpd.$n.cf", $part{cf} // '');
  save("lpd.$n.df", $part{df} // '');
  save("lpd.$n.order", join(' ', @order));
  save("lpd.$n.queue", $queue);
  close $c;
}
