# ptydrive.py OUT KEY...: runs $PROG with the blank-separated arguments of
# $ARGS on a pseudo-terminal, types each KEY (a line, "\n" added) once the
# output has settled, and writes everything the terminal showed to OUT
# (carriage returns removed) and the exit status to OUT.rc ("killed" when
# the program had to be stopped).
import os, pty, select, sys, time

out_path, keys = sys.argv[1], sys.argv[2:]
args = [os.environ["PROG"]] + os.environ.get("ARGS", "").split()
pid, fd = pty.fork()
if pid == 0:
    os.execv(args[0], args)
buf = b""


def settle(limit=5.0):
    global buf
    end = time.time() + limit
    quiet = time.time() + 0.25
    while time.time() < end:
        r, _, _ = select.select([fd], [], [], 0.05)
        if r:
            try:
                d = os.read(fd, 65536)
            except OSError:
                return False
            if not d:
                return False
            buf += d
            quiet = time.time() + 0.25
        elif time.time() > quiet:
            return True
    return True


alive = settle()
for k in keys:
    if not alive:
        break
    os.write(fd, (k + "\n").encode())
    alive = settle()
settle(1.0)
status = None
for _ in range(50):
    p, st = os.waitpid(pid, os.WNOHANG)
    if p:
        status = os.waitstatus_to_exitcode(st)
        break
    time.sleep(0.1)
if status is None:
    os.kill(pid, 9)
    os.waitpid(pid, 0)
    status = "killed"
open(out_path, "wb").write(buf.replace(b"\r", b""))
open(out_path + ".rc", "w").write(str(status))
