"""Ondalux against the players people would otherwise use, on this machine and on loopback.

Run through bench/compare, which provides the private bus, sound server, X display and trust
store. Every time is read at the sound server: a null sink's monitor is recorded all along, and
a player's audio counts from the first block of it that is audible there.
"""

import audioop
import bisect
import collections
import json
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEMO = os.path.join(ROOT, 'build', 'demo')
APP = os.path.join(DEMO, 'Ondalux', 'app', 'ondalux')
STATION = os.path.join(DEMO, 'tools', 'ondalux-station', 'ondalux-station')
TLS = os.path.join(DEMO, 'station-tls')
STARTUP = os.path.join(ROOT, 'build', 'bench', 'bench', 'bench_startup')
FLOOR_WINDOW = os.path.join(ROOT, 'build', 'bench', 'bench', 'bench_floor_window')
MAIN_THREAD = os.path.join(DEMO, 'bench', 'bench_main_thread')
RUNS = int(os.environ.get('BENCH_RUNS', '10'))

RATE, CHANNELS, BLOCK_MS = 44100, 2, 5
BLOCK_BYTES = RATE * BLOCK_MS // 1000 * CHANNELS * 2
AUDIBLE = 300  # peak of a 16-bit block: about -41 dBFS, far above any decoder's dither
MPRIS = 'org.mpris.MediaPlayer2.ondalux'
NOBODY = ['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups']

RUN_DIR = tempfile.mkdtemp(prefix='ondalux-bench.')
os.chmod(RUN_DIR, 0o755)


def log(*words):
    print(*words, file=sys.stderr, flush=True)


def figures(values):
    values = sorted(values)
    if not values:
        return {'median': float('nan'), 'min': float('nan'), 'max': float('nan'), 'n': 0}
    return {'median': statistics.median(values), 'min': values[0], 'max': values[-1],
            'n': len(values)}


def line(label, values, unit='ms', scale=1000.0):
    f = figures([v * scale for v in values])
    return (f"{label}: median {f['median']:.1f} {unit} (min {f['min']:.1f}, max {f['max']:.1f},"
            f" n {f['n']})")


class Monitor:
    """Records the default null sink's monitor: per 5 ms block, its end time, peak and pitch."""

    def __init__(self):
        self.blocks = []
        self.cond = threading.Condition()
        self.proc = subprocess.Popen(
            ['parec', '-d', 'ondalux_test_a.monitor', '--raw', '--format=s16le',
             f'--rate={RATE}', f'--channels={CHANNELS}', '--latency-msec=5'],
            stdout=subprocess.PIPE, bufsize=0)
        threading.Thread(target=self.read, daemon=True).start()
        # The monitor takes a moment to start delivering; measure only once it flows.
        with self.cond:
            if not self.cond.wait_for(lambda: len(self.blocks) >= 200, 20):
                raise SystemExit('compare: the sound server monitor delivers nothing')

    def read(self):
        try:
            self.read_blocks()
        except Exception as error:  # every figure after this would be wrong
            log(f'compare: reading the monitor failed: {error!r}')
            os._exit(3)

    def read_blocks(self):
        seconds = BLOCK_BYTES / (RATE * CHANNELS * 2)
        pending = b''
        while True:
            data = self.proc.stdout.read(BLOCK_BYTES - len(pending))
            if not data:
                return
            pending += data
            if len(pending) < BLOCK_BYTES:
                continue
            now = time.monotonic()
            mono = audioop.tomono(pending, 2, 0.5, 0.5)
            pitch = audioop.cross(mono, 2) / 2 / seconds
            with self.cond:
                self.blocks.append((now - seconds, audioop.max(pending, 2), pitch))
                self.cond.notify_all()
            pending = b''

    def first(self, after, test=lambda peak, pitch: peak >= AUDIBLE, timeout=15.0, blocks=1):
        """Start time of the first run of `blocks` blocks after `after` that pass `test`."""
        deadline = time.monotonic() + timeout
        run = []
        with self.cond:
            index = self.index(after)
            while True:
                while index < len(self.blocks):
                    start, peak, pitch = self.blocks[index]
                    index += 1
                    run = run + [start] if start >= after and test(peak, pitch) else []
                    if len(run) == blocks:
                        return run[0]
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    return None
                self.cond.wait(remaining)

    def index(self, after):
        """The first block starting at or after `after`; a long round holds 300,000 blocks,
        too many to scan on every look."""
        return bisect.bisect_left(self.blocks, after, key=lambda block: block[0])

    def wait_silent(self, seconds=0.3, timeout=10.0):
        start = time.monotonic()
        while time.monotonic() - start < timeout:
            with self.cond:
                recent = self.blocks[self.index(time.monotonic() - seconds):]
            if len(recent) >= seconds * 1000 / BLOCK_MS * 0.8 and all(
                    b[1] < AUDIBLE for b in recent):
                return
            time.sleep(0.05)

    def since(self, after):
        with self.cond:
            return self.blocks[self.index(after):]


def pulse_pid():
    runtime = os.environ['XDG_RUNTIME_DIR']
    for pid in os.listdir('/proc'):
        if not pid.isdigit():
            continue
        try:
            with open(f'/proc/{pid}/comm') as f:
                if f.read().strip() != 'pulseaudio':
                    continue
            with open(f'/proc/{pid}/environ', 'rb') as f:
                if f'XDG_RUNTIME_DIR={runtime}'.encode() in f.read().split(b'\0'):
                    return int(pid)
        except OSError:
            continue
    raise SystemExit('compare: cannot find the private sound server')


def cpu_seconds(pid):
    """CPU time of pid's live threads, in seconds, to the nanosecond (the scheduler's count;
    /proc's tick counts are too coarse for a few seconds of an idle player)."""
    total = 0
    for task in os.listdir(f'/proc/{pid}/task'):
        try:
            with open(f'/proc/{pid}/task/{task}/schedstat') as f:
                total += int(f.read().split()[0])
        except OSError:
            continue  # the thread ended
    return total / 1e9


def peak_rss_mib(pid):
    with open(f'/proc/{pid}/status') as f:
        for row in f:
            if row.startswith('VmHWM:'):
                return int(row.split()[1]) / 1024
    return float('nan')


def leaf_pid(pid):
    """setpriv and env exec; a wrapper that forks leaves its one child to measure."""
    for _ in range(50):
        try:
            with open(f'/proc/{pid}/task/{pid}/children') as f:
                children = f.read().split()
        except OSError:
            return pid
        if not children:
            return pid
        pid = int(children[0])
    return pid


def dbus_send(*args, reply=False):
    command = ['dbus-send', '--session'] + (['--print-reply'] if reply else []) + list(args)
    return subprocess.run(command, capture_output=True, text=True)


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


# ---------------------------------------------------------------------------------------------
# Servers


class DemoStation:
    def __init__(self, stream_port=8443, track_seconds=30, lead_in_ms=0):
        self.proc = subprocess.Popen(
            [STATION, '--cert', f'{TLS}/station.pem', '--key', f'{TLS}/station.key',
             '--stream-port', str(stream_port), '--track-seconds', str(track_seconds),
             '--lead-in-ms', str(lead_in_ms)],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.tracks = 0
        ready = threading.Event()

        def follow():
            for row in self.proc.stdout:
                if row.startswith('ready'):
                    ready.set()
                elif row.startswith('track softorbit '):
                    self.tracks += 1

        threading.Thread(target=follow, daemon=True).start()
        if not ready.wait(30):
            raise SystemExit('compare: the demo station did not start')
        # It encodes its tracks on worker threads after it starts listening.
        for _ in range(120):
            before = cpu_seconds(self.proc.pid)
            time.sleep(0.5)
            if cpu_seconds(self.proc.pid) - before < 0.05:
                break

    def close(self):
        stop(self.proc)


# A chord (A minor, a slow swell, vibrato on the fifth) with a burst of noise on every beat, as
# a live encoder sends it: computed in floating point, encoded by libmp3lame at 128 kbit/s
# without an ID3 or Xing header. Where it is free of noise, 1,400 bytes taken at a random place
# (one TLS record from Icecast) look like H.264 to the type finders about one time in ten; a
# pure tone, or any 16-bit input (lamemp3enc takes nothing else), never does.
MUSIC = ('(0.6+0.4*sin(2*PI*0.2*t))*(0.2*sin(2*PI*220*t)+0.2*sin(2*PI*277.18*t)'
         '+0.2*sin(2*PI*329.63*t+2*sin(2*PI*0.3*t)))+0.1*(2*random(0)-1)*exp(-60*mod(t,1))')


class Icecast:
    """Debian's icecast2, TLS (the demo station's certificate) on `port`, with MP3 mounts fed by
    a source client: /softorbit a 440 Hz tone and /radiobeatloom 880 Hz, or /softorbit music."""

    def __init__(self, port=8443, feed='tones'):
        self.dir = os.path.join(RUN_DIR, 'icecast')
        os.makedirs(self.dir, exist_ok=True)
        with open(os.path.join(self.dir, 'icecast.pem'), 'w') as pem:
            for part in ('station.pem', 'station.key'):
                with open(os.path.join(TLS, part)) as f:
                    pem.write(f.read())
        with open(os.path.join(self.dir, 'icecast.xml'), 'w') as f:
            f.write(f"""<icecast>
  <limits><clients>100</clients><sources>4</sources></limits>
  <authentication><source-password>bench</source-password>
    <admin-user>admin</admin-user><admin-password>bench</admin-password></authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket><port>8000</port><bind-address>127.0.0.1</bind-address></listen-socket>
  <listen-socket><port>{port}</port><bind-address>127.0.0.1</bind-address><ssl>1</ssl></listen-socket>
  <paths><basedir>/usr/share/icecast2</basedir><logdir>{self.dir}</logdir>
    <webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot>
    <ssl-certificate>{self.dir}/icecast.pem</ssl-certificate></paths>
  <logging><errorlog>error.log</errorlog><accesslog>access.log</accesslog><loglevel>2</loglevel>
  </logging>
  <security><chroot>0</chroot></security>
</icecast>
""")
        subprocess.run(['chown', '-R', 'nobody:nogroup', self.dir], check=True)
        self.server = subprocess.Popen(NOBODY + ['icecast2', '-c', f'{self.dir}/icecast.xml'],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            try:
                socket.create_connection(('127.0.0.1', 8000), 0.2).close()
                break
            except OSError:
                time.sleep(0.05)
        if feed == 'music':
            self.sources = [subprocess.Popen(
                ['ffmpeg', '-nostdin', '-loglevel', 'error', '-re', '-f', 'lavfi', '-i',
                 f"aevalsrc=exprs='{MUSIC}':s=44100:c=mono", '-c:a', 'libmp3lame', '-b:a', '128k',
                 '-ar', '44100', '-ac', '2', '-id3v2_version', '0', '-write_xing', '0',
                 '-content_type', 'audio/mpeg', '-f', 'mp3',
                 'icecast://source:bench@127.0.0.1:8000/softorbit'],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)]
        else:
            self.sources = [
                subprocess.Popen(
                    ['gst-launch-1.0', '-q', 'audiotestsrc', 'is-live=true', 'wave=sine',
                     f'freq={freq}', 'volume=0.3', '!', 'audioconvert', '!', 'lamemp3enc',
                     'target=bitrate', 'bitrate=128', 'cbr=true', '!', 'shout2send',
                     'ip=127.0.0.1', 'port=8000', 'password=bench', f'mount={mount}'],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                for mount, freq in (('/softorbit', 440), ('/radiobeatloom', 880))]
        # The mounts' burst buffers fill; until the 64 KiB (4 s) are there, a listener gets the
        # stream from its first byte, a frame's start.
        time.sleep(5 if feed == 'music' else 3)

    def close(self):
        for proc in self.sources + [self.server]:
            stop(proc)


class PortCut:
    """A TCP forwarder from `port` to Icecast's TLS port. cut() drops every connection and the
    port for a while, as an outage between listener and server does, while Icecast and its feed
    go on: the listener comes back to a stream in progress and joins it at any byte."""

    def __init__(self, port, target):
        self.port, self.target = port, target
        self.open()

    def open(self):
        self.proc = subprocess.Popen(
            ['socat', f'TCP-LISTEN:{self.port},bind=127.0.0.1,reuseaddr,fork,backlog=64',
             f'TCP:127.0.0.1:{self.target}'],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        for _ in range(200):
            with open('/proc/net/tcp') as f:  # listening, without a connection of our own
                if any(row.split()[1].endswith(f':{self.port:04X}') and row.split()[3] == '0A'
                       for row in f.readlines()[1:]):
                    return
            time.sleep(0.01)
        raise SystemExit('compare: the forwarder did not start')

    def cut(self, seconds):
        os.killpg(self.proc.pid, signal.SIGKILL)  # its children hold the connections
        self.proc.wait()
        time.sleep(seconds)
        self.open()

    def close(self):
        os.killpg(self.proc.pid, signal.SIGKILL)
        self.proc.wait()


# ---------------------------------------------------------------------------------------------
# Players


def peer_command(name, url):
    if name == 'floor':
        return ['gst-launch-1.0', '-q', 'souphttpsrc', f'location={url}', 'iradio-mode=false',
                '!', 'mpegaudioparse', '!', 'mpg123audiodec', '!', 'pulsesink',
                'buffer-time=40000', 'latency-time=10000']
    if name == 'floor-icy':  # the same asking for titles, as every player here does
        return ['gst-launch-1.0', '-q', 'souphttpsrc', f'location={url}', '!', 'icydemux', '!',
                'mpegaudioparse', '!', 'mpg123audiodec', '!', 'pulsesink', 'buffer-time=40000',
                'latency-time=10000']
    if name in ('playbin', 'playbin3'):  # what Ondalux plays through, bare
        return ['gst-launch-1.0', '-q', name, f'uri={url}', 'flags=audio+soft-volume']
    if name == 'floor-window':  # its window, bus name and a document before it plays
        return [FLOOR_WINDOW, url]
    if name == 'floor-window-mp3':  # the same, the stream through a fixed MP3 pipeline
        return [FLOOR_WINDOW, url, '--mp3-pipeline']
    if name == 'gst-play':
        return ['gst-play-1.0', '--no-interactive', '-q', url]
    if name == 'mpv':
        return ['mpv', '--no-config', '--no-video', '--no-terminal', '--ao=pulse',
                f'--input-ipc-server={RUN_DIR}/mpv.socket', url]
    if name == 'vlc':
        home = os.path.join(RUN_DIR, 'vlc-home')
        os.makedirs(home, exist_ok=True)
        shutil.chown(home, 'nobody', 'nogroup')
        # Its user cannot reach this session's bus; without it VLC does not wait for one.
        return NOBODY + ['env', '-u', 'DBUS_SESSION_BUS_ADDRESS', '-u', 'DISPLAY',
                         f'HOME={home}', f'XDG_RUNTIME_DIR={home}',
                         f'PULSE_SERVER=unix:{SHARED_SOUND}',
                         'cvlc', '-I', 'dummy', '--no-dbus', '--no-video', '--aout=pulse', '-vv',
                         url]
    raise ValueError(name)


SHARED_SOUND = os.path.join(RUN_DIR, 'sound', 'native')


def share_sound_server():
    """VLC refuses to run as root, and every root client locks the sound server's own socket
    away from other users again: give VLC's user a socket of its own."""
    os.makedirs(os.path.dirname(SHARED_SOUND), mode=0o755)
    subprocess.run(['pactl', 'load-module', 'module-native-protocol-unix', 'auth-anonymous=1',
                    f'socket={SHARED_SOUND}'], check=True, capture_output=True)
    os.chmod(SHARED_SOUND, 0o777)


class Died(Exception):
    pass


class Ondalux:
    """The demo program, with its window on the private display, driven over MPRIS."""

    def __init__(self, env=None, stderr=subprocess.DEVNULL, app=APP):
        # BENCH_WRAP runs it under a profiler, for example "heaptrack -o /tmp/ondalux".
        self.proc = subprocess.Popen(os.environ.get('BENCH_WRAP', '').split() + [app],
                                     stdout=subprocess.DEVNULL, stderr=stderr,
                                     env=dict(os.environ, **(env or {})))
        for _ in range(400):
            if 'true' in dbus_send('--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
                                   'org.freedesktop.DBus.NameHasOwner', f'string:{MPRIS}',
                                   reply=True).stdout:
                break
            if self.proc.poll() is not None:
                raise Died(self.proc.returncode)
            time.sleep(0.025)
        else:
            raise SystemExit('compare: Ondalux did not appear on the bus')
        subprocess.run(['xdotool', 'search', '--sync', '--onlyvisible', '--class', 'ondalux'],
                       capture_output=True, timeout=20)
        time.sleep(1.5)  # the list and its covers load at launch; let that settle first

    def play(self):
        subprocess.Popen(['dbus-send', '--session', '--type=method_call', f'--dest={MPRIS}',
                          '/org/mpris/MediaPlayer2', 'org.mpris.MediaPlayer2.Player.Play'])

    def close(self):
        stop(self.proc)


PLAYERS = os.environ.get('BENCH_PLAYERS', 'ondalux floor floor-icy gst-play mpv vlc').split()
# BENCH_BEFORE names another build of the demo program (an earlier commit's), run beside the
# current one as "ondalux-before" in the first-audio and steady rounds.
BEFORE = os.environ.get('BENCH_BEFORE')
if BEFORE:
    PLAYERS.insert(1, 'ondalux-before')


def ondalux_app(name):
    return BEFORE if name == 'ondalux-before' else APP


def first_audio(monitor, url, runs):
    times = {name: [] for name in PLAYERS}
    for run in range(runs):
        order = PLAYERS[run % len(PLAYERS):] + PLAYERS[:run % len(PLAYERS)]
        for name in order:
            monitor.wait_silent()
            if name.startswith('ondalux'):
                player = Ondalux(app=ondalux_app(name))
                start = time.monotonic()
                player.play()
                heard = monitor.first(start)
                player.close()
            else:
                start = time.monotonic()
                proc = subprocess.Popen(peer_command(name, url), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
                heard = monitor.first(start)
                stop(proc)
            if heard is None:
                log(f'  {name}: no audio within 15 s')
            else:
                times[name].append(heard - start)
    return times


def report_first_audio(title, times):
    print(f'\n{title}')
    floor = figures(times.get('floor', []))['median']
    for name in PLAYERS:
        f = figures(times[name])
        print(f"  {line(name, times[name])}  ratio to floor {f['median'] / floor:.2f}", flush=True)


def station_switch(monitor, runs):
    """Ondalux only: Right/Left in the station picker, to the other mount's pitch heard."""
    player = Ondalux()
    window = subprocess.run(['xdotool', 'search', '--onlyvisible', '--class', 'ondalux'],
                            capture_output=True, text=True).stdout.split()[0]
    subprocess.run(['xdotool', 'windowfocus', '--sync', window], capture_output=True)
    start = time.monotonic()
    player.play()
    monitor.first(start)
    times = []
    for run in range(runs):
        time.sleep(1.5)
        # A 5 ms block holds 2 cycles of 440 Hz, 4 of 880 Hz: the count of zero crossings tells
        # them apart, not much more.
        key, low, high = ('Right', 650, 1200) if run % 2 == 0 else ('Left', 250, 600)
        start = time.monotonic()
        subprocess.run(['xdotool', 'key', key])
        heard = monitor.first(start, lambda peak, pitch: peak >= AUDIBLE and low <= pitch <= high,
                              blocks=4)
        if heard is None:
            log(f'  switch {key}: the other station was not heard')
        else:
            times.append(heard - start)
    player.close()
    return times


def startup(runs):
    times = []
    for _ in range(runs):
        start = time.monotonic()
        proc = subprocess.Popen([STARTUP], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                text=True)
        if proc.stdout.readline().startswith('painted'):
            times.append(time.monotonic() - start)
        stop(proc)
        time.sleep(0.3)
    return times


def steady(monitor, url, seconds=60, windows=10):
    """CPU over `seconds` of playback in `windows` spans, the sound server's too, peak RSS."""
    pulse = pulse_pid()
    results = {}
    # The floor window belongs to memory only: it plays when told, not when started.
    names = PLAYERS if 'BENCH_PLAYERS' in os.environ else PLAYERS[:1] + ['floor-window', 'floor-window-mp3'] + PLAYERS[1:]
    for name in names:
        monitor.wait_silent()
        idle = None
        if name.startswith('ondalux'):
            player = Ondalux(app=ondalux_app(name))
            idle = peak_rss_mib(player.proc.pid)  # the window open, its list loaded, not playing
            player.play()
            proc, pid = player.proc, player.proc.pid
        elif name.startswith('floor-window'):
            proc = subprocess.Popen(peer_command(name, url), stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            pid = proc.pid
            time.sleep(3)  # as Ondalux's window gets 1.5 s after it appears
            idle = peak_rss_mib(pid)
            proc.send_signal(signal.SIGUSR1)
        else:
            proc = subprocess.Popen(peer_command(name, url), stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            time.sleep(0.5)
            pid = leaf_pid(proc.pid)
        time.sleep(5)  # past the start
        own, sound = [], []
        span = seconds / windows
        for _ in range(windows):
            a, b = cpu_seconds(pid), cpu_seconds(pulse)
            time.sleep(span)
            own.append((cpu_seconds(pid) - a) * seconds / span)
            sound.append((cpu_seconds(pulse) - b) * seconds / span)
        results[name] = (own, sound, peak_rss_mib(pid), idle)
        stop(proc)
    return results


# Track changes: the demo station starts each new track with 300 ms of silence, its title in
# the ICY block that falls in the new track's first frame.

def silences(blocks, at_least=0.25):
    """Start times of silent runs of at least `at_least` seconds following sound."""
    marks, run_start, sounding = [], None, False
    for start, peak, _ in blocks:
        if peak < AUDIBLE:
            if run_start is None:
                run_start = start
            elif sounding and start + BLOCK_MS / 1000 - run_start >= at_least:
                marks.append(run_start)
                sounding = False
        else:
            run_start = None
            sounding = True
    return marks


class TitleWatch:
    """When each player's shown title changed, by the player's own account."""

    def __init__(self, name, proc):
        self.changes = []
        self.name = name
        if name == 'ondalux':
            self.source = subprocess.Popen(
                ['dbus-monitor', '--session',
                 "type='signal',interface='org.freedesktop.DBus.Properties',"
                 "path='/org/mpris/MediaPlayer2'"],
                stdout=subprocess.PIPE, text=True, bufsize=1)
            threading.Thread(target=self.follow_mpris, daemon=True).start()
        elif name == 'mpv':
            threading.Thread(target=self.follow_mpv, daemon=True).start()
        elif name == 'vlc':
            threading.Thread(target=self.follow_lines, args=(proc.stderr,), daemon=True).start()

    def add(self, title):
        """Counts a title only when it differs from the one shown (the metadata is sent again
        when only the artwork changes)."""
        if not self.changes or self.changes[-1][1] != title:
            self.changes.append((time.monotonic(), title))

    def follow_mpris(self):
        expect = False
        for row in self.source.stdout:
            if 'xesam:title' in row:
                expect = True
            elif expect and 'variant' in row and 'string' in row:
                self.add(row.split('"', 1)[1].rstrip('"\n'))
                expect = False

    def follow_mpv(self):
        path = f'{RUN_DIR}/mpv.socket'
        for _ in range(200):
            try:
                sock = socket.socket(socket.AF_UNIX)
                sock.connect(path)
                break
            except OSError:
                time.sleep(0.025)
        else:
            return
        sock.sendall(b'{"command":["observe_property",1,"media-title"]}\n')
        for row in sock.makefile():
            event = json.loads(row)
            if event.get('event') == 'property-change' and event.get('data'):
                self.add(event['data'])

    def follow_lines(self, stream):
        for row in stream:
            match = re.search(r'Icy-Title=(.*)', row)
            if match:
                self.add(match.group(1))

    def close(self):
        if self.name == 'ondalux':
            stop(self.source)


def track_change(monitor, url, seconds):
    results = {}
    for name in ('ondalux', 'mpv', 'vlc'):
        monitor.wait_silent()
        begin = time.monotonic()
        if name == 'ondalux':
            watch = TitleWatch(name, None)
            player = Ondalux()
            player.play()
            proc = player.proc
        else:
            proc = subprocess.Popen(peer_command(name, url), stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, text=True, errors='replace')
            watch = TitleWatch(name, proc)
        time.sleep(seconds)
        end = time.monotonic()
        stop(proc)
        watch.close()
        marks = [m for m in silences(monitor.since(begin)) if m < end - 0.5]
        offsets = []
        # Each change heard: the first new title from a little before it on, against it.
        for mark in marks:
            after = [when for when, _ in watch.changes if mark - 1.5 <= when <= mark + 3]
            if after:
                offsets.append(after[0] - mark)
        results[name] = (offsets, len(marks), len(watch.changes))
    return results


def soak(changes, sample_every=50):
    """RSS of Ondalux every `sample_every` titles it shows, up to `changes` titles."""
    station = DemoStation(track_seconds=0.5)
    watch = TitleWatch('ondalux', None)
    player = Ondalux()
    player.play()
    samples = []
    while len(watch.changes) < changes and player.proc.poll() is None:
        shown = len(watch.changes)
        if not samples or shown - samples[-1][0] >= sample_every:
            with open(f'/proc/{player.proc.pid}/status') as f:
                rss = next(int(r.split()[1]) for r in f if r.startswith('VmRSS:')) / 1024
            samples.append((shown, rss))
            log(f'  soak: {shown} titles, RSS {rss:.1f} MiB')
        time.sleep(0.5)
    player.close()
    watch.close()
    station.close()
    return samples

# Cold starts and recoveries on Icecast's music mount. A start joins the live stream at any
# byte, so the type finders see it from the middle of a frame.

STARTS_DIR = os.path.join(ROOT, 'build', 'bench-compare', 'starts')  # faulty starts' logs


class Start:
    """One player's outcome: played, silent (alive, nothing heard), crashed (a signal ended it)
    or ended (it exited by itself)."""

    def __init__(self, name, outcome, seconds=None, code=None, plugins=(), quit_code=None):
        self.name, self.outcome, self.seconds, self.code = name, outcome, seconds, code
        self.plugins, self.quit_code = set(plugins), quit_code


def await_audio(monitor, proc, after, until, blocks=1):
    """Start of the first audible run after `after`, or None once `until` passes or proc ends."""
    while True:
        heard = monitor.first(after, timeout=max(0.0, min(0.25, until - time.monotonic())),
                              blocks=blocks)
        if heard is not None or proc.poll() is not None or time.monotonic() >= until:
            return heard


def signal_name(code):
    return signal.Signals(-code).name if code is not None and code < 0 else f'exit {code}'


def plugins_loaded(path):
    """The plugins GStreamer loaded, from its GST_PLUGIN_LOADING log."""
    try:
        with open(path, errors='replace') as f:
            return set(re.findall(r'plugin "[^"]*/libgst([^"/]*)\.so" loaded', f.read()))
    except OSError:
        return set()


def traced(tag):
    """Environment and log paths for a player whose plugin loading is logged."""
    base = os.path.join(RUN_DIR, 'starts', tag)
    os.makedirs(os.path.dirname(base), exist_ok=True)
    env = {'GST_DEBUG': 'GST_PLUGIN_LOADING:4', 'GST_DEBUG_NO_COLOR': '1',
           'GST_DEBUG_FILE': base + '.gst'}
    return env, base


def keep_logs(base, why):
    os.makedirs(STARTS_DIR, exist_ok=True)
    for suffix in ('.gst', '.err'):
        if os.path.exists(base + suffix):
            shutil.copy(base + suffix, os.path.join(STARTS_DIR, os.path.basename(base) + '-' + why
                                                    + suffix))


def launch(monitor, tag, timeout):
    """Ondalux launched and sent Play: how that start went, the player (None if it died before
    it could be sent Play) and its logs' path."""
    env, base = traced(tag)
    monitor.wait_silent()
    with open(base + '.err', 'w') as err:
        try:
            player = Ondalux(env=env, stderr=err)
        except Died as died:
            code = died.args[0]
            return Start('ondalux', 'crashed' if code < 0 else 'ended', code=code), None, base
    start = time.monotonic()
    player.play()
    heard = await_audio(monitor, player.proc, start, start + timeout)
    code = player.proc.poll()  # ended before it was asked to
    return (Start('ondalux', 'played' if heard is not None and code is None else
                  'silent' if code is None else 'crashed' if code < 0 else 'ended',
                  seconds=None if heard is None else heard - start, code=code), player, base)


def start_ondalux(monitor, tag, timeout):
    result, player, base = launch(monitor, tag, timeout)
    if player is not None:
        player.close()
        if result.code is None:
            result.quit_code = player.proc.returncode
    result.plugins = plugins_loaded(base + '.gst')
    if result.outcome != 'played' or result.seconds > 2 or result.quit_code not in (None, 0):
        keep_logs(base, result.outcome)
    return result


def start_peer(monitor, name, url, tag, timeout):
    env, base = traced(tag)
    monitor.wait_silent()
    start = time.monotonic()
    proc = subprocess.Popen(peer_command(name, url), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=dict(os.environ, **env))
    heard = await_audio(monitor, proc, start, start + timeout)
    code = proc.poll()
    stop(proc)
    return Start(name, 'played' if heard is not None and code is None else
                 'silent' if code is None else 'crashed' if code < 0 else 'ended',
                 seconds=None if heard is None else heard - start, code=code,
                 plugins=plugins_loaded(base + '.gst'))


def tally(results, played='played'):
    counts = {outcome: sum(r.outcome == outcome for r in results)
              for outcome in ('played', 'silent', 'crashed', 'ended')}
    text = ', '.join(f"{n} {played if outcome == 'played' else outcome}"
                     for outcome, n in counts.items() if n or outcome != 'ended')
    codes = sorted({signal_name(r.code) for r in results if r.outcome in ('crashed', 'ended')})
    return text + (f" ({', '.join(codes)})" if codes else '')


def cold_starts(monitor, url, count, peer_count, timeout=10.0):
    """`count` starts of Ondalux and `peer_count` of each peer, in blocks so that every player
    meets the same hours of the machine."""
    peers = [name for name in PLAYERS if name != 'ondalux']
    blocks = max(1, peer_count)
    results = []
    for block in range(blocks):
        for _ in range(count * (block + 1) // blocks - count * block // blocks):
            ours = sum(r.name == 'ondalux' for r in results)
            results.append(start_ondalux(monitor, f'ondalux-{ours:03d}', timeout))
        if peer_count:
            for name in peers[block % len(peers):] + peers[:block % len(peers)]:
                results.append(start_peer(monitor, name, url, f'{name}-{block:02d}', timeout))
        ours = [r for r in results if r.name == 'ondalux']
        log(f'  starts: block {block + 1}/{blocks}, ondalux {len(ours)}: {tally(ours)}')
    return results


def recoveries(monitor, cut, count, seconds=3.0, timeout=15.0):
    """Ondalux plays; the port is dropped for `seconds`; the time from its return to audio
    heard again, or what became of the player."""
    results, fresh = [], []  # the cuts, and the starts of the players cut
    player, base = None, None
    while len(results) < count:
        if player is None:
            start, player, base = launch(monitor, f'recovering-{len(fresh):02d}', 10)
            fresh.append(start)
            if start.outcome != 'played':
                if player is not None:
                    player.close()
                start.plugins = plugins_loaded(base + '.gst')
                keep_logs(base, f'start-{start.outcome}')
                player = None
                continue
        time.sleep(2)  # its buffer full
        cut_at = time.monotonic()
        cut.cut(seconds)
        back = time.monotonic()
        until = back + timeout
        # What was buffered plays on for a moment; then the gap, then the new connection.
        gap = monitor.first(cut_at, lambda peak, pitch: peak < AUDIBLE,
                            timeout=until - time.monotonic(), blocks=4)
        heard = None
        if gap is not None:
            heard = await_audio(monitor, player.proc, max(gap, back), until, blocks=20)
        code = player.proc.poll()
        if code is not None:
            results.append(Start('ondalux', 'crashed' if code < 0 else 'ended', code=code))
        elif gap is None:  # never heard to stop
            results.append(Start('ondalux', 'played', seconds=0.0))
        elif heard is None:
            results.append(Start('ondalux', 'silent'))
        else:
            results.append(Start('ondalux', 'played', seconds=heard - back))
        if results[-1].outcome != 'played':
            player.close()
            results[-1].plugins = plugins_loaded(base + '.gst')
            keep_logs(base, f'cut-{len(results) - 1:02d}-{results[-1].outcome}')
            player = None
        if len(results) % 10 == 0:
            log(f"  recoveries: {len(results)}/{count}: {tally(results, 'recovered')}")
    if player is not None:
        player.close()
    return results, fresh


def usual_plugins(results):
    """The plugins at least half of the starts that played within 2 s loaded."""
    quick = [r for r in results if r.outcome == 'played' and r.seconds <= 2]
    counts = collections.Counter(plugin for r in quick for plugin in r.plugins)
    return {plugin for plugin, n in counts.items() if n * 2 >= len(quick)}


def odd_plugins(results, usual):
    """Per kind of start, the plugins loaded beyond the usual ones and by how many."""
    groups = (('played within 2 s', lambda r: r.outcome == 'played' and r.seconds <= 2),
              ('played later', lambda r: r.outcome == 'played' and r.seconds > 2),
              ('silent', lambda r: r.outcome == 'silent'),
              ('crashed', lambda r: r.outcome == 'crashed'),
              ('ended', lambda r: r.outcome == 'ended'))
    rows = []
    for label, belongs in groups:
        group = [r for r in results if belongs(r)]
        counts = collections.Counter(plugin for r in group for plugin in r.plugins - usual)
        if counts:
            rows.append(f'{label} ({len(group)}): '
                        + ', '.join(f'{plugin} {n}' for plugin, n in sorted(counts.items())))
    return rows


def typefind_joins(url, joins):
    """What GStreamer's type finding makes of the stream, joined `joins` times without a player:
    the caps icydemux gives its first buffer."""
    seen = collections.Counter()
    for _ in range(joins):
        try:
            out = subprocess.run(
                ['gst-launch-1.0', '-v', 'souphttpsrc', f'location={url}', 'iradio-mode=true', '!',
                 'icydemux', '!', 'typefind', 'name=tf', '!', 'fakesink', 'num-buffers=3'],
                capture_output=True, text=True, errors='replace', timeout=10).stdout
        except subprocess.TimeoutExpired:
            out = ''
        caps = re.search(r'tf\.GstPad:src: caps = ([^,\s]+)', out)
        seen[caps.group(1) if caps else 'nothing'] += 1
        time.sleep(0.3)
    return seen


def report_starts(results, recovered, fresh):
    print('\nstarts: launch, then Play (peers: process start), Icecast 2.4 MP3 mount (HTTPS),'
          ' music; audio within 10 s')
    names = ['ondalux'] + [name for name in PLAYERS if name != 'ondalux']
    ours = set()
    for name in names:
        mine = [r for r in results if r.name == name]
        if not mine:
            continue
        times = [r.seconds for r in mine if r.outcome == 'played']
        late = sum(t > 2 for t in times)
        print(f'  {name}: {len(mine)} starts: {tally(mine)}'
              + (f'; {late} played after more than 2 s' if late else ''))
        print(f"    {line('first audio', times)}")
        usual = usual_plugins(mine)
        if name == 'ondalux':
            ours = usual
            print(f"    plugins a usual start loads: {', '.join(sorted(usual))}")
        for row in odd_plugins(mine, usual):
            print(f'    plugins beyond the usual, {row}')
        quits = [signal_name(r.quit_code) for r in mine if r.quit_code not in (None, 0)]
        if quits:
            print(f"    asked to quit, ended with: {', '.join(quits)}")
    if recovered:
        print('\nrecoveries: the port dropped for 3 s while Ondalux plays, audio within 15 s')
        print(f"  ondalux: {len(recovered)} cuts: {tally(recovered, 'recovered')}")
        print('    ' + line('port back to audio',
                            [r.seconds for r in recovered if r.outcome == 'played']))
        for row in odd_plugins([r for r in recovered if r.outcome != 'played'], ours):
            print(f'    plugins beyond a usual start, {row}')
        print(f'  players started for the cuts: {len(fresh)} starts: {tally(fresh)}')
        for row in odd_plugins([r for r in fresh if r.outcome != 'played'], ours):
            print(f'    plugins beyond a usual start, {row}')
    sys.stdout.flush()


def report_steady(results):
    for name, (own, sound, rss, idle) in results.items():
        total = [a + b for a, b in zip(own, sound)]
        print(f"  {name}: own {statistics.median(own):.2f} s, sound server"
              f" {statistics.median(sound):.2f} s, together {statistics.median(total):.2f}"
              f" s (min {min(total):.2f}, max {max(total):.2f}), peak RSS {rss:.1f} MiB"
              + (f" ({idle:.1f} MiB with the window idle before playing)" if idle else ''),
              flush=True)


def main(what):
    share_sound_server()
    monitor = Monitor()
    demo_url = 'https://127.0.0.1:8443/softorbit'
    print(f"Ondalux against other players, {time.strftime('%Y-%m-%d %H:%M')}, {os.cpu_count()} cores,"
          f' loopback; medians of {RUNS} runs')

    if 'startup' in what:
        print('\nstart-up, process start to the first painted frame (bench_startup)')
        print('  ' + line('ondalux', startup(RUNS)))

    # A title change makes Ondalux fetch song info and covers, which the peers never do; the
    # first audio and the steady state are taken where tracks last 30 s, so the window is idle.
    if 'first-audio' in what or 'steady' in what:
        station = DemoStation(track_seconds=30)
        if 'first-audio' in what:
            report_first_audio('first audio, demo station (HTTPS, 3 s connect burst)',
                               first_audio(monitor, demo_url, RUNS))
        if 'steady' in what:
            print('\nsteady state, 60 s of playback on the demo station (CPU s per 60 s)')
            seconds = int(os.environ.get('BENCH_STEADY_SECONDS', '60'))
            report_steady(steady(monitor, demo_url, seconds))
        station.close()

    if 'track-change' in what:
        station = DemoStation(track_seconds=6, lead_in_ms=300)
        print('\ntrack change: title shown minus its audio heard (demo station, 6 s tracks)')
        seconds = int(os.environ.get('BENCH_TRACK_SECONDS', '63'))
        for name, (offsets, marks, changes) in track_change(monitor, demo_url, seconds).items():
            print(f'  {line(name, offsets)}  ({marks} changes heard, {changes} titles)')
        station.close()

    if 'first-audio' in what or 'switch' in what or 'steady-icecast' in what:
        station = DemoStation(stream_port=0)  # the song info hosts; Icecast takes the streams
        icecast = Icecast()
        if 'steady-icecast' in what:
            print('\nsteady state, 60 s of playback on Icecast (CPU s per 60 s)')
            report_steady(steady(monitor, demo_url,
                                 int(os.environ.get('BENCH_STEADY_SECONDS', '60'))))
        if 'first-audio' in what:
            report_first_audio('first audio, Icecast 2.4 MP3 mount (HTTPS)',
                               first_audio(monitor, demo_url, RUNS))
        if 'switch' in what:
            print('\nstation switch, key press to the other mount heard (Icecast)')
            print('  ' + line('ondalux', station_switch(monitor, RUNS)))
        icecast.close()
        station.close()

    if 'main-thread' in what:
        station = DemoStation(track_seconds=6)
        print('\nmain thread: longest time busy at once (demo station, 6 s tracks)', flush=True)
        builds = [('ondalux', MAIN_THREAD)]
        if BEFORE:  # the same program beside the earlier build
            builds.append(('ondalux-before', os.path.join(os.path.dirname(os.path.dirname(
                os.path.dirname(BEFORE))), 'bench', 'bench_main_thread')))
        for run in range(int(os.environ.get('BENCH_MAIN_THREAD_RUNS', '3'))):
            for name, program in builds:
                monitor.wait_silent()
                done = subprocess.run([program], capture_output=True, text=True, timeout=120)
                print(f'  {name}, run {run + 1}:')
                print(''.join('    ' + l for l in done.stdout.splitlines(True)), flush=True)
                if done.returncode != 0:
                    print(f'    ended with {done.returncode}: {done.stderr[-2000:]}')
        station.close()

    if 'typefind' in what:
        icecast = Icecast(feed='music')
        joins = int(os.environ.get('BENCH_JOINS', '60'))
        print(f'\ntype found on joining the music mount {joins} times (HTTPS, no player)')
        for caps, n in typefind_joins(demo_url, joins).most_common():
            print(f'  {caps}: {n}', flush=True)
        icecast.close()

    if 'starts' in what:
        shutil.rmtree(STARTS_DIR, ignore_errors=True)
        station = DemoStation(stream_port=0)  # the song info hosts
        icecast = Icecast(port=8442, feed='music')
        cut = PortCut(8443, 8442)
        began = time.monotonic()
        results = cold_starts(monitor, demo_url, int(os.environ.get('BENCH_STARTS', '200')),
                              int(os.environ.get('BENCH_PEER_STARTS', '20')))
        recovered, fresh = recoveries(monitor, cut, int(os.environ.get('BENCH_RECOVERIES', '50')))
        report_starts(results, recovered, fresh)
        print(f'  ({(time.monotonic() - began) / 60:.1f} minutes; logs of odd starts in'
              f' {os.path.relpath(STARTS_DIR, ROOT)})', flush=True)
        cut.close()
        icecast.close()
        station.close()

    if 'soak' in what:
        print('\nsoak: RSS over track changes with a new cover each (demo station, 0.5 s tracks)')
        samples = soak(int(os.environ.get('BENCH_SOAK_CHANGES', '2000')))
        warm = [rss for changes, rss in samples if changes >= 200]
        for changes, rss in samples[::4]:
            print(f'  after {changes} changes: {rss:.1f} MiB')
        if warm:
            print(f'  growth after 200 changes of warm-up: {warm[-1] - warm[0]:.1f} MiB'
                  f' (max {max(warm):.1f}, min {min(warm):.1f})')


if __name__ == '__main__':
    try:
        main(set(sys.argv[1:]) or {'startup', 'first-audio', 'switch', 'steady', 'track-change'})
    finally:
        shutil.rmtree(RUN_DIR, ignore_errors=True)
