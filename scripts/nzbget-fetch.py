#!/usr/bin/env python3
"""Fetch the files of an NZB with Debian's nzbget from the local INN.

  scripts/nzbget-fetch.py [--env FILE] [--connections N] [--cache MB]
                          [--nzbget PATH] --work DIR NZB

Runs nzbget in its standalone mode (download the NZB, then quit) with a
config of its own under DIR: the one server of inn.env (loopback only), no
par check or repair, no unpack, no scripts.  Prints the path of every file
it wrote, one per line, and exits 0; exits 1 when nzbget fails, 2 on bad
arguments or a server that is not loopback, 3 when nzbget is not installed
(scripts/install-deps.sh installs it).  Used by the tests that fetch an NZB
zorvexd wrote, and by bench/zorvexd_run.py for its config.

Python 3 standard library only.
"""

import argparse
import importlib.util
import ipaddress
import os
import shutil
import subprocess
import sys


def write_nzbget_conf(path, main_dir, host, port, connections, cache_mb):
    """A config of its own: the one local server, nothing after the
    download (no par check or repair, no unpack, no scripts), no update
    check, the remote control on loopback, everything under main_dir."""
    options = [
        ('MainDir', main_dir), ('DestDir', '${MainDir}/dst'), ('InterDir', ''),
        ('NzbDir', '${MainDir}/nzb'), ('QueueDir', '${MainDir}/queue'),
        ('TempDir', '${MainDir}/tmp'), ('ScriptDir', '${MainDir}/scripts'),
        ('LockFile', '${MainDir}/nzbget.lock'), ('LogFile', '${MainDir}/nzbget.log'),
        ('WebDir', ''), ('ConfigTemplate', ''), ('RequiredDir', ''), ('CertStore', ''),
        ('Server1.Active', 'yes'), ('Server1.Name', 'local-inn'), ('Server1.Level', '0'),
        ('Server1.Optional', 'no'), ('Server1.Group', '0'), ('Server1.Host', host),
        ('Server1.Port', str(port)), ('Server1.Username', ''), ('Server1.Password', ''),
        ('Server1.JoinGroup', 'no'), ('Server1.Encryption', 'no'),
        ('Server1.Connections', str(connections)), ('Server1.Retention', '0'),
        ('Server1.IpVersion', 'ipv6' if ipaddress.ip_address(host).version == 6 else 'ipv4'),
        ('ControlIP', '127.0.0.1'), ('ControlPort', '6789'), ('ControlUsername', 'nzbget'),
        ('ControlPassword', 'bench'), ('SecureControl', 'no'), ('AuthorizedIP', '127.0.0.1'),
        ('CertCheck', 'no'), ('UpdateCheck', 'none'), ('AppendCategoryDir', 'no'),
        ('NzbDirInterval', '0'), ('DupeCheck', 'no'), ('FlushQueue', 'no'),
        ('ContinuePartial', 'no'), ('PropagationDelay', '0'),
        ('ArticleCache', str(cache_mb)), ('DirectWrite', 'yes'), ('WriteBuffer', '1024'),
        ('FileNaming', 'article'), ('ReorderFiles', 'no'), ('DiskSpace', '0'),
        ('NzbCleanupDisk', 'no'), ('KeepHistory', '0'), ('SkipWrite', 'no'),
        ('RawArticle', 'no'), ('ArticleRetries', '3'), ('ArticleInterval', '10'),
        ('ArticleTimeout', '60'), ('DownloadRate', '0'), ('MonthlyQuota', '0'),
        ('DailyQuota', '0'), ('WriteLog', 'append'), ('RotateLog', '3'),
        ('ErrorTarget', 'both'), ('WarningTarget', 'both'), ('InfoTarget', 'both'),
        ('DetailTarget', 'log'), ('DebugTarget', 'none'), ('NzbLog', 'no'),
        ('CrashTrace', 'no'), ('CrashDump', 'no'), ('OutputMode', 'loggable'),
        ('CrcCheck', 'yes'), ('ParCheck', 'manual'), ('ParRepair', 'no'),
        ('ParRename', 'no'), ('RarRename', 'no'), ('DirectRename', 'no'),
        ('HealthCheck', 'none'), ('Unpack', 'no'), ('DirectUnpack', 'no'),
        ('Extensions', ''), ('ScriptOrder', ''), ('EventInterval', '0'),
    ]
    with open(path, 'w') as f:
        for key, value in options:
            f.write('%s=%s\n' % (key, value))



def read_env(path):
    """inn.env's variables, read by scripts/post-samples.py."""
    found = importlib.util.spec_from_file_location(
        'post_samples', os.path.join(os.path.dirname(os.path.abspath(__file__)), 'post-samples.py'))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module.read_env(path)


def main():
    default_env = os.path.join(os.environ.get('ZORVEX_INN_DIR', '/tmp/zorvex-inn'), 'inn.env')
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--env', default=os.environ.get('ZORVEX_INN_ENV') or default_env,
                    help='inn.env file (default %(default)s)')
    ap.add_argument('--connections', type=int, default=2)
    ap.add_argument('--cache', type=int, default=64, metavar='MB', help='ArticleCache')
    ap.add_argument('--nzbget', default=shutil.which('nzbget'), help='the nzbget program')
    ap.add_argument('--work', required=True, help='a directory for the config and the files')
    ap.add_argument('nzb')
    args = ap.parse_args()
    if not args.nzbget or not os.access(args.nzbget, os.X_OK):
        print('nzbget-fetch: nzbget is not installed (scripts/install-deps.sh installs it)',
              file=sys.stderr)
        return 3
    env = read_env(args.env)
    host = env.get('ZORVEX_INN_HOST', '127.0.0.1')
    if 'ZORVEX_INN_PORT' not in env or not ipaddress.ip_address(host).is_loopback:
        print('nzbget-fetch: no loopback server in %s' % args.env, file=sys.stderr)
        return 2
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    conf = os.path.join(work, 'nzbget.conf')
    write_nzbget_conf(conf, work, host, int(env['ZORVEX_INN_PORT']), args.connections, args.cache)
    done = subprocess.run([args.nzbget, '-c', conf, os.path.abspath(args.nzb)],
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=600)
    if done.returncode != 0:
        sys.stderr.write(done.stdout.decode('latin-1')[-4000:])
        print('nzbget-fetch: nzbget exited with %d' % done.returncode, file=sys.stderr)
        return 1
    for top, _, names in sorted(os.walk(os.path.join(work, 'dst'))):
        for name in sorted(names):
            print(os.path.join(top, name))
    return 0


if __name__ == '__main__':
    sys.exit(main())
