#!/usr/bin/env python3
"""Download benchmark: zorvexd, and nzbget beside it, against the local INN
of scripts/inn-up.sh.

  bench/zorvexd_run.sh [--mb N] [--file-mb N] [--lines N] [--group NAME]
                       [--xover 0|1] [--connections N] [--seed S]
                       [--in-order] [--style bracket|plain]
                       [--pipeline LIST|none] [--nzbget LIST|none]
                       [--zorvexd PATH] [--nzbget-bin PATH] [--article-cache MB]
                       [--env FILE] [--work DIR] [--keep] [--timeout S]

Posts N MB (default 300; 1 MB = 1,000,000 bytes) of multipart yEnc to one
group: files of --file-mb MB (default 25) of seeded pseudo-random bytes, the
same every run, in parts of --lines data lines of 128 characters (default
3000).  They go out the way uploaders post (scripts/post-uploads.py): over
--connections connections at once (default 4), the parts of all files
shuffled together (--seed; --in-order turns it off), every article with the
same Date, subjects like  Zorvex bench [RUN] [1/12] - "bench_000.bin" yEnc
(01/66).

Then downloads that one post once per row:

  zorvexd N=P   for each P of --pipeline (default 1,8): a fresh home
                directory whose vantrel.ini lists only that group, the
                pointer just below the new posts and [misc] pipeline=P;
                `zorvexd -auto -autoexit` there (one connection, as always).
  nzbget C conn for each C of --nzbget (default 1,4): Debian's nzbget in
                standalone mode with a config file of its own in a fresh
                directory (server from inn.env, C connections, no par
                check, repair, unpack or scripts, DirectWrite on, the same
                --article-cache for every row, log to a file), fed an NZB
                written here from the Message-IDs posted.  A missing nzbget
                program is noted and its rows skipped.

Every row's files are checked by sha256 against the posted data (nzbget's
by the yEnc name, wherever under its output they land); a row with a file
missing or different fails.  The zorvexd rows also need a "[RECEIVED]" log
line per file and no other file in the group's folder, and keep their own
figures: walk time (to "Finished all groups") and the sampled peak RSS.
The table gives wall and CPU seconds (user + sys of the child), MB/s over
wall time and each row's MB/s over the "nzbget 4 conn" row's, then the goal
line "zorvexd N=8 / nzbget 4 conn".  Wall time runs from start to exit:
zorvexd's holds the one-second timer of the automatic exit.  Exits
non-zero when any row fails.

Python 3 standard library only.  Server and port come from inn.env
($ZORVEX_INN_DIR/inn.env, else /tmp/zorvex-inn/inn.env); any address that
is not loopback is refused, nzbget's config names no other address (its
remote control, which the standalone mode does not start, is set to
loopback too; no update check, no feeds), and the peers of both programs'
sockets are sampled while they run: a peer that is not loopback fails the
row.  The group,
alt.binaries.test.zorvex.bench by default, is created on the local instance
when missing (ctlinnd as user news: root or sudo); being none of inn.env's
groups, it is never walked by the tests.  The posts stay on the server until
inn-down.sh --purge; the work directory (a folder per row and the NZB) is
removed unless --keep or a row failed.
"""

import argparse
import glob
import hashlib
import importlib.util
import ipaddress
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
MB = 1000 * 1000
LINE_LEN = 128


def load_uploader():
    """scripts/post-uploads.py as a module: the uploader-style poster, and
    through it post-samples.py's NNTP client and env reader."""
    found = importlib.util.spec_from_file_location(
        'post_uploads', os.path.join(REPO, 'scripts', 'post-uploads.py'))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


pu = load_uploader()
ps = pu.ps


def load_nzbget_fetch():
    """scripts/nzbget-fetch.py as a module: nzbget's config."""
    found = importlib.util.spec_from_file_location(
        'nzbget_fetch', os.path.join(REPO, 'scripts', 'nzbget-fetch.py'))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


write_nzbget_conf = load_nzbget_fetch().write_nzbget_conf


def build_kind(program):
    """'Release', 'RelWithDebInfo', ... from the CMake cache beside the
    program, with ' + sanitizers' when they are on; '' when unknown."""
    kind, sanitize = '', False
    try:
        with open(os.path.join(os.path.dirname(program), 'CMakeCache.txt')) as f:
            for line in f:
                if line.startswith('CMAKE_BUILD_TYPE:'):
                    kind = line.split('=', 1)[1].strip()
                elif line.startswith('ZORVEX_SANITIZE:'):
                    sanitize = line.split('=', 1)[1].strip().upper() in ('ON', '1', 'TRUE')
    except OSError:
        pass
    return kind + (' + sanitizers' if sanitize else '')


def find_zorvexd():
    """The newest build*/zorvexd of an optimised build without sanitizers."""
    found = [p for p in glob.glob(os.path.join(REPO, 'build*', 'zorvexd')) if os.access(p, os.X_OK)
             and build_kind(p) in ('Release', 'RelWithDebInfo', 'MinSizeRel')]
    return max(found, key=os.path.getmtime) if found else None


def write_ini(path, host, port, download, group, pointer, xover, pipeline):
    with open(path, 'w') as f:
        f.write('[connection]\nhost=%s:%d\n' % (host, port))
        f.write('[paths]\ndownload=%s\n' % download)
        f.write('[miscpref]\npathexpand=3\n')
        f.write('[misc]\nmaintain_newsrc=0\nxover=%d\nminfreespace=0\npipeline=%d\n'
                % (xover, pipeline))
        f.write('[timeout]\ndelay=60\n')
        f.write('[log]\ntrim_old_logs=0\n')
        f.write('[grouplist]\n0=%s 1 %d\n' % (group, pointer))


def high_water_kb(pid):
    """VmHWM of a running process, 0 when unreadable.  The rusage of a
    reaped child is no use here: its maxrss counts the forking parent."""
    try:
        with open('/proc/%d/status' % pid) as f:
            for line in f:
                if line.startswith('VmHWM:'):
                    return int(line.split()[1])
    except (OSError, ValueError):
        pass
    return 0


def proc_address(text):
    """An address of /proc/net/tcp*: hex, in 32-bit words of host order."""
    raw = bytes.fromhex(text)
    raw = b''.join(raw[i:i + 4][::-1] for i in range(0, len(raw), 4))
    address = ipaddress.ip_address(raw)
    if address.version == 6 and address.ipv4_mapped:
        address = address.ipv4_mapped
    return address


def foreign_peers(pid):
    """The remote addresses of the process's connected TCP and UDP sockets
    that are not loopback; empty when /proc cannot tell."""
    inodes = set()
    try:
        for fd in os.listdir('/proc/%d/fd' % pid):
            try:
                target = os.readlink('/proc/%d/fd/%s' % (pid, fd))
            except OSError:
                continue
            if target.startswith('socket:['):
                inodes.add(target[8:-1])
    except OSError:
        return set()
    found = set()
    if not inodes:
        return found
    for table in ('tcp', 'tcp6', 'udp', 'udp6'):
        try:
            with open('/proc/%d/net/%s' % (pid, table)) as f:
                next(f, None)
                for line in f:
                    fields = line.split()
                    if len(fields) < 10 or fields[9] not in inodes:
                        continue
                    host, _, port = fields[2].partition(':')
                    if int(port, 16) == 0:
                        continue  # listening or unconnected
                    address = proc_address(host)
                    if not address.is_loopback:
                        found.add('%s port %d' % (address, int(port, 16)))
        except (OSError, ValueError):
            pass
    return found


class StdoutWatch:
    """Copies the child's stdout to a file and notes when the walk ended:
    zorvexd flushes every line, and after "Finished all groups" only the
    exit timer and the shutdown remain."""

    def __init__(self, pipe, path, start):
        self.start, self.finished, self.last_log = start, None, None
        self.thread = threading.Thread(target=self._copy, args=(pipe, path), daemon=True)
        self.thread.start()

    def _copy(self, pipe, path):
        with open(path, 'wb') as out:
            for line in pipe:
                out.write(line)
                now = time.monotonic() - self.start
                if line.startswith(b'log: '):
                    self.last_log = now
                elif self.finished is None and b'Finished all groups' in line:
                    self.finished = now


def run_timed(argv, cwd, out_path, err_path, timeout):
    """-> (exit code or None when killed, wall seconds, rusage of the child,
    peak resident kB as last sampled, the StdoutWatch, the non-loopback
    peers seen in the samples)."""
    peak, peers = 0, set()
    with open(err_path, 'wb') as err:
        start = time.monotonic()
        child = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=err)
        watch = StdoutWatch(child.stdout, out_path, start)
        polls = 0
        while True:
            pid, status, usage = os.wait4(child.pid, os.WNOHANG)
            if pid:
                break
            if time.monotonic() - start > timeout:
                child.kill()
                pid, status, usage = os.wait4(child.pid, 0)
                break
            polls += 1
            if polls % 50 == 1:
                peak = max(peak, high_water_kb(child.pid))
                peers |= foreign_peers(child.pid)
            time.sleep(0.005)
        wall = time.monotonic() - start
    watch.thread.join(10)
    child.stdout.close()
    child.returncode = os.waitstatus_to_exitcode(status)
    killed = os.WIFSIGNALED(status) and os.WTERMSIG(status) == 9 and wall > timeout
    return (None if killed else child.returncode), wall, usage, peak, watch, peers


def tail(path, n=15):
    try:
        with open(path, 'rb') as f:
            return b''.join(f.readlines()[-n:]).decode('latin-1')
    except OSError:
        return ''


NZB_NS = 'http://www.newzbin.com/DTD/2003/nzb'
GOAL = 1.30          # zorvexd N=8 over nzbget 4 conn
REFERENCE = 'nzbget 4 conn'


def count_list(text, flag):
    """'1,8' -> [1, 8]; 'none' -> [].  Raises ValueError with a message."""
    if text.strip().lower() == 'none':
        return []
    out = []
    for item in text.split(','):
        item = item.strip()
        if not item.isdigit() or int(item) <= 0:
            raise ValueError('%s: %r is not a positive whole number (give a list like 1,8 '
                             'or "none")' % (flag, item))
        if int(item) not in out:
            out.append(int(item))
    return out


def sha256_file(path):
    h = hashlib.sha256()
    with open(path, 'rb') as f:
        for block in iter(lambda: f.read(1 << 20), b''):
            h.update(block)
    return h.hexdigest()


def verify(found, sums):
    """found: name -> path of what a program wrote.  -> (files that match
    their sha256, failures)."""
    verified, failures = 0, []
    for name in sorted(sums):
        if name not in found:
            failures.append('%s: missing' % name)
            continue
        try:
            digest = sha256_file(found[name])
        except OSError as e:
            failures.append('%s: %s' % (name, e.strerror))
            continue
        if digest == sums[name]:
            verified += 1
        else:
            failures.append('%s: sha256 differs' % name)
    return verified, failures


class Row:
    def __init__(self, name, folder):
        self.name, self.folder = name, folder
        self.wall = self.cpu = self.user = self.sys = 0.0
        self.peak_kb, self.verified, self.watch = 0, 0, None
        self.failures, self.out_path, self.err_path = [], None, None
        self.logs = []  # further files whose tail helps on failure

    def timed(self, argv, timeout):
        self.out_path = os.path.join(self.folder, 'stdout.txt')
        self.err_path = os.path.join(self.folder, 'stderr.txt')
        # The rows before wrote hundreds of MB: flushed now, so that no row
        # pays for another's writeback.
        os.sync()
        code, self.wall, usage, self.peak_kb, self.watch, peers = run_timed(
            argv, self.folder, self.out_path, self.err_path, timeout)
        self.user, self.sys = usage.ru_utime, usage.ru_stime
        self.cpu = self.user + self.sys
        if code is None:
            self.failures.append('killed after %.0f s' % timeout)
        elif code != 0:
            self.failures.append('exit code %d' % code)
        if peers:
            self.failures.append('talked to non-loopback peers: %s' % ', '.join(sorted(peers)))

    def mbps(self, total):
        return total / MB / self.wall if self.wall else 0.0


def run_zorvexd(args, folder, pipeline, host, port, pointer, sums):
    row = Row('zorvexd N=%d' % pipeline, folder)
    download = os.path.join(folder, 'dl')
    write_ini(os.path.join(folder, 'vantrel.ini'), host, port, download, args.group, pointer,
              args.xover, pipeline)
    row.timed([os.path.abspath(args.zorvexd), '-auto', '-autoexit'], args.timeout)
    group_dir = os.path.join(download, args.group)
    present = sorted(os.listdir(group_dir)) if os.path.isdir(group_dir) else []
    row.verified, failures = verify({n: os.path.join(group_dir, n) for n in present}, sums)
    row.failures += failures
    extra = sorted(set(present) - set(sums))
    if extra:
        row.failures.append('unexpected files: %s' % ' '.join(extra))
    logged = {}
    for log in glob.glob(os.path.join(folder, 'news[0-9][0-9][0-9][0-9].log')):
        with open(log, 'rb') as f:
            for line in f:
                m = re.match(rb'(\[[A-Z -]+\](?: \(\d+ errors\))?) (\S+)', line)
                if m:
                    logged[os.path.basename(m.group(2).decode('latin-1'))] = m.group(1).decode()
    bad_tags = sorted('%s %s' % (logged.get(n, 'no log line'), n)
                      for n in sums if logged.get(n) != '[RECEIVED]')
    if bad_tags:
        row.failures.append('log: ' + ', '.join(bad_tags))
    return row


def write_nzb(path, group, poster, posted_at, record):
    """NZB 1.1 of the posted articles: a <file> per upload, its segments
    in part order; ElementTree does the escaping."""
    by_file = {}
    for up, part, subj, msgid, size in record:
        by_file.setdefault(up.name, {})[part] = (subj, msgid, size)
    root = ET.Element('nzb', {'xmlns': NZB_NS})
    for name in sorted(by_file):
        parts = by_file[name]
        first = parts[min(parts)][0]
        entry = ET.SubElement(root, 'file', {'poster': poster, 'date': str(int(posted_at)),
                                             'subject': first})
        ET.SubElement(ET.SubElement(entry, 'groups'), 'group').text = group
        segments = ET.SubElement(entry, 'segments')
        for part in sorted(parts):
            _, msgid, size = parts[part]
            segment = ET.SubElement(segments, 'segment', {'bytes': str(size),
                                                          'number': str(part)})
            segment.text = msgid.strip('<>')
    ET.indent(root)
    with open(path, 'w', encoding='utf-8') as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\n')
        f.write(ET.tostring(root, encoding='unicode'))
        f.write('\n')


def run_nzbget(args, folder, connections, host, port, nzb, sums):
    row = Row('nzbget %d conn' % connections, folder)
    conf = os.path.join(folder, 'nzbget.conf')
    write_nzbget_conf(conf, folder, host, port, connections, args.article_cache)
    row.logs.append(os.path.join(folder, 'nzbget.log'))
    # A bare NZB argument is the standalone mode: download it, then quit.
    row.timed([args.nzbget_bin, '-c', conf, nzb], args.timeout)
    found, twice = {}, set()
    dest = os.path.join(folder, 'dst')
    for top, _, names in os.walk(dest):
        for name in names:
            if name in found:
                twice.add(name)
            found[name] = os.path.join(top, name)
    row.verified, failures = verify(found, sums)
    row.failures += failures
    if twice:
        row.failures.append('written twice: %s' % ' '.join(sorted(twice)))
    extra = sorted(set(found) - set(sums))
    if extra:
        row.failures.append('unexpected files: %s' % ' '.join(extra))
    return row


def main():
    default_env = os.path.join(os.environ.get('ZORVEX_INN_DIR', '/tmp/zorvex-inn'), 'inn.env')
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--mb', type=float, default=300, help='MB to post (default %(default)s)')
    ap.add_argument('--file-mb', type=float, default=25, help='MB per file (default %(default)s)')
    ap.add_argument('--lines', type=int, default=3000, help='data lines per part (default %(default)s)')
    ap.add_argument('--group', default='alt.binaries.test.zorvex.bench',
                    help='made on the local instance when missing (default %(default)s)')
    ap.add_argument('--xover', type=int, choices=(0, 1), default=1, help='[misc] xover (default 1)')
    ap.add_argument('--connections', type=int, default=4,
                    help='post over this many connections at once (default %(default)s)')
    ap.add_argument('--seed', type=int, default=1, help='seed of the part shuffle (default %(default)s)')
    ap.add_argument('--in-order', action='store_true', help='post the parts in order, not shuffled')
    ap.add_argument('--style', choices=('bracket', 'plain'), default='bracket',
                    help='subjects [1/4] - "name" yEnc (01/70), or "name" yEnc (1/70) '
                    '(default %(default)s)')
    ap.add_argument('--pipeline', default='1,8', metavar='LIST',
                    help='a zorvexd row per [misc] pipeline value, or "none" (default %(default)s)')
    ap.add_argument('--nzbget', default='1,4', metavar='LIST',
                    help='an nzbget row per connection count, or "none" (default %(default)s)')
    ap.add_argument('--zorvexd', default=os.environ.get('ZORVEXD') or find_zorvexd(),
                    help='the program (default: $ZORVEXD, else the newest optimised '
                    'build*/zorvexd without sanitizers)')
    ap.add_argument('--nzbget-bin', metavar='PATH', default=os.environ.get('NZBGET') or shutil.which('nzbget'),
                    help='the nzbget program (default: $NZBGET, else nzbget on the PATH)')
    ap.add_argument('--article-cache', type=int, default=200, metavar='MB',
                    help="nzbget's ArticleCache in MB, the same for every row (default %(default)s)")
    ap.add_argument('--env', default=default_env, help='inn.env file (default %(default)s)')
    ap.add_argument('--work', default=None, help='make the work directory under DIR (default /tmp)')
    ap.add_argument('--keep', action='store_true', help='keep the work directory')
    ap.add_argument('--timeout', type=float, default=1800, help='kill a program after S seconds')
    args = ap.parse_args()

    try:
        pipelines = count_list(args.pipeline, '--pipeline')
        nzbget_conns = count_list(args.nzbget, '--nzbget')
    except ValueError as e:
        print('zorvexd_run: %s' % e, file=sys.stderr)
        return 2
    if pipelines and (not args.zorvexd or not os.access(args.zorvexd, os.X_OK)):
        print('zorvexd_run: no zorvexd (build it, or give --zorvexd PATH)', file=sys.stderr)
        return 2
    if args.mb <= 0 or args.file_mb <= 0 or args.lines <= 0 or args.connections <= 0:
        print('zorvexd_run: --mb, --file-mb, --lines and --connections must be positive',
              file=sys.stderr)
        return 2
    if args.article_cache < 0:
        print('zorvexd_run: --article-cache must not be negative', file=sys.stderr)
        return 2
    notes = []
    if nzbget_conns and not (args.nzbget_bin and os.access(args.nzbget_bin, os.X_OK)):
        notes.append('no nzbget program (%s): its rows (%s) are skipped; '
                     'scripts/install-deps.sh installs it, or give --nzbget-bin PATH'
                     % (args.nzbget_bin or 'not on the PATH',
                        ', '.join('%d conn' % c for c in nzbget_conns)))
        nzbget_conns = []
    for note in notes:
        print('note: ' + note)
    if not pipelines and not nzbget_conns:
        print('zorvexd_run: nothing to run', file=sys.stderr)
        return 2
    env = ps.read_env(args.env)
    if 'ZORVEX_INN_PORT' not in env:
        print('zorvexd_run: no server: %s is missing; start one with scripts/inn-up.sh' % args.env,
              file=sys.stderr)
        return 2
    host, port = env.get('ZORVEX_INN_HOST', '127.0.0.1'), int(env['ZORVEX_INN_PORT'])
    if not ipaddress.ip_address(host).is_loopback:
        print('zorvexd_run: refusing non-loopback host %s' % host, file=sys.stderr)
        return 2

    total = int(args.mb * MB)
    per_file = max(1, int(args.file_mb * MB))
    sizes = [per_file] * (total // per_file) + ([total % per_file] if total % per_file else [])
    files = [('bench_%03d.bin' % i, pu.random_bytes(7000 + i, size))
             for i, size in enumerate(sizes)]
    sums = {name: hashlib.sha256(data).hexdigest() for name, data in files}
    run = '%x.%x' % (int(time.time() * 1000), os.getpid())
    poster = 'Zorvex Bench <bench@zorvex.invalid>'

    if pu.ensure_group(host, port, env, args.group):
        print('created group %s' % args.group)
    uploads = [pu.Upload(name, data, part_size=args.lines * LINE_LEN) for name, data in files]
    planned = pu.plan_articles(uploads, args.style, 'Zorvex bench [%s]' % run)
    conn = ps.Nntp(host, port)
    _, _, pointer = pu.group_range(conn, args.group)
    record, posted_at = [], time.time()
    articles, wire, post_seconds = pu.post_parallel(
        host, port, args.group, planned, args.connections, args.seed, poster, run,
        shuffle=not args.in_order, record=record)
    _, _, last = pu.group_range(conn, args.group)
    conn.quit()
    del files, uploads, planned
    print('posted:   %.1f MB in %d files, %d articles (%.1f MB on the wire) to %s in %.1f s '
          'over %d connections, %s, one Date'
          % (total / MB, len(sizes), articles, wire / MB, args.group, post_seconds,
             args.connections, 'in order' if args.in_order else 'shuffled (seed %d)' % args.seed))
    if last - pointer != articles:
        print('note: %s grew by %d articles while %d were posted' % (args.group, last - pointer, articles))

    work = tempfile.mkdtemp(prefix='zorvexd-bench-', dir=args.work)
    rows = []
    for pipeline in pipelines:
        folder = os.path.join(work, 'zorvexd-%d' % pipeline)
        os.mkdir(folder)
        rows.append(run_zorvexd(args, folder, pipeline, host, port, pointer, sums))
    if nzbget_conns:
        nzb = os.path.join(work, 'bench.nzb')
        write_nzb(nzb, args.group, poster, posted_at, record)
        for connections in nzbget_conns:
            folder = os.path.join(work, 'nzbget-%d' % connections)
            os.mkdir(folder)
            rows.append(run_nzbget(args, folder, connections, host, port, nzb, sums))
    del record

    mb = total / MB
    if pipelines:
        print('zorvexd:  %s (%s)' % (args.zorvexd, build_kind(args.zorvexd) or 'build type unknown'))
    if nzbget_conns:
        print('nzbget:   %s (ArticleCache %d MB, DirectWrite, standalone)'
              % (args.nzbget_bin, args.article_cache))
    print('MB:       %.1f' % mb)
    for row in rows:
        if row.name.startswith('zorvexd'):
            walk = ('walk %.2f s to "Finished all groups" (%.1f MB/s), last file logged at %.2f s'
                    % (row.watch.finished, mb / row.watch.finished, row.watch.last_log or 0)
                    if row.watch and row.watch.finished else 'no "Finished all groups" line')
        else:
            walk = ''
        print('%-15s CPU user %.2f s, sys %.2f s (%.0f%% of wall); peak RSS %.1f MB (sampled)%s'
              % (row.name + ':', row.user, row.sys, 100 * row.cpu / row.wall if row.wall else 0,
                 row.peak_kb * 1024 / MB, '; ' + walk if walk else ''))

    reference = next((r for r in rows if r.name == REFERENCE), None)
    print()
    line = '%-15s %8s %8s %8s %9s' % ('row', 'wall s', 'CPU s', 'MB/s', 'verified')
    print(line + ('  x ' + REFERENCE if reference else ''))
    for row in rows:
        line = '%-15s %8.2f %8.2f %8.1f %9s' % (row.name, row.wall, row.cpu, row.mbps(total),
                                                '%d/%d' % (row.verified, len(sums)))
        if reference and reference.mbps(total):
            line += '  %5.2fx' % (row.mbps(total) / reference.mbps(total))
        print(line + ('  FAILED' if row.failures else ''))
    goal_row = next((r for r in rows if r.name == 'zorvexd N=8'), None)
    if goal_row and reference and reference.mbps(total):
        print('zorvexd N=8 / %s = %.2fx (goal %.2fx)'
              % (REFERENCE, goal_row.mbps(total) / reference.mbps(total), GOAL))
        if goal_row.watch and goal_row.watch.finished:
            # Without the one-second exit timer that ends an -autoexit run.
            print('zorvexd N=8 walk / %s wall = %.2fx'
                  % (REFERENCE, reference.wall / goal_row.watch.finished))
    else:
        print('no goal line: it needs the rows "zorvexd N=8" and "%s"' % REFERENCE)

    failed = [row for row in rows if row.failures]
    for row in failed:
        print('FAILED: %s' % row.name, file=sys.stderr)
        for f in row.failures:
            print('  ' + f, file=sys.stderr)
        for path in [row.out_path, row.err_path] + row.logs:
            if path and os.path.exists(path):
                print('--- %s (tail) ---\n%s' % (os.path.relpath(path, work), tail(path)),
                      file=sys.stderr)
    if failed:
        print('work directory kept: %s' % work, file=sys.stderr)
        return 1
    if args.keep:
        print('work:     %s' % work)
    else:
        shutil.rmtree(work)
    return 0


if __name__ == '__main__':
    try:
        sys.exit(main())
    except (ps.NntpError, OSError) as e:
        print('zorvexd_run: error: %s' % e, file=sys.stderr)
        sys.exit(2)
