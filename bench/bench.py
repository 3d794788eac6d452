#!/usr/bin/python3
"""Drives the real program and xdotool under an X server (DISPLAY) and writes
docs/benchmarks.md with a plot of the period errors at 100 ms.

Everything goes through the program's outside interfaces: config.json in a
private XDG_CONFIG_HOME, the toggle hotkey pressed with XTest, and what reaches
the X server (clicks on click_clock's window, repaints of the program's window).
CPU and wake-ups are read from /proc. Run it through scripts/bench.sh.
"""

import argparse
import datetime
import json
import os
import platform
import queue
import shutil
import signal
import statistics
import subprocess
import tempfile
import threading
import time

NS_PER_MS = 1_000_000
# Where the pointer rests: right of and below the program's window, which
# opens at the top-left corner (no window manager), far from the fail-safe corner.
REST = (900, 800)
TOGGLE = "F6"
HOLD_MS = 30  # longer than the watcher's poll period, so the press is seen
SIDE_BUTTON = 8  # X's number of the side button that Tavrin names Mouse4
HOLD_RUN_MS = 300  # how long the hotkey is held in "Hold to click"


def default_config(**changes):
    config = {
        "hours": 0, "mins": 0, "secs": 0, "ms": 100, "random_ms": 0,
        "action": "Mouse", "button": "Left", "kind": "Single", "hold_ms": 0,
        "key": "Space", "target": "Cursor", "fixed_x": 0, "fixed_y": 0,
        "jitter_px": 0, "steps": [], "repeat": "Forever", "repeat_times": 100,
        "repeat_secs": 60, "start_delay_s": 0,
        "hotkey_toggle": {"ctrl": False, "shift": False, "alt": False, "key": TOGGLE},
        "hotkey_record": {"ctrl": False, "shift": False, "alt": False, "key": "F8"},
        "always_on_top": False, "dark": True, "failsafe": True,
    }
    config.update(changes)
    return config


def hotkey(key):
    return {"ctrl": False, "shift": False, "alt": False, "key": key}


def percentile(values, fraction):
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    index = min(len(ordered) - 1, max(0, round(fraction * (len(ordered) - 1))))
    return ordered[index]


def median(values):
    return statistics.median(values) if values else float("nan")


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, stdout=subprocess.DEVNULL)


class Clock:
    """click_clock, with its output lines collected by a reader thread."""

    def __init__(self, exe, *args):
        self.proc = subprocess.Popen([exe, *args], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, bufsize=1)
        self.lines = queue.Queue()
        self.events = []  # (kind, ns, rest)
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()
        if self.wait_for("ready", 10) is None:
            raise RuntimeError("click_clock did not start")

    def _read(self):
        for line in self.proc.stdout:
            parts = line.split()
            if not parts:
                continue
            kind = parts[0]
            ns = int(parts[1]) if len(parts) > 1 else 0
            with self.lock:
                self.events.append((kind, ns, parts[2:]))
            self.lines.put((kind, ns))

    def wait_for(self, kind, timeout_s):
        deadline = time.monotonic() + timeout_s
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            try:
                got, ns = self.lines.get(timeout=left)
            except queue.Empty:
                return None
            if got == kind:
                return ns

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def press(self, key=TOGGLE, hold_ms=HOLD_MS):
        """Presses the key; returns the monotonic time at which it went out."""
        return self._press(f"key {key} {hold_ms}")

    def press_button(self, button, hold_ms=HOLD_MS):
        """Presses the mouse button; returns the monotonic time at which it went out."""
        return self._press(f"button {button} {hold_ms}")

    def _press(self, command):
        self.drain_lines()
        self.send(command)
        ns = self.wait_for("press", 5)
        if ns is None:
            raise RuntimeError("click_clock did not press")
        return ns

    def drain_lines(self):
        while not self.lines.empty():
            self.lines.get_nowait()

    def times(self, kind, since_ns=0, until_ns=None):
        with self.lock:
            return [ns for k, ns, _ in self.events
                    if k == kind and ns >= since_ns and (until_ns is None or ns < until_ns)]

    def count(self, kind, since_ns=0):
        return len(self.times(kind, since_ns))

    def clicks(self, since_ns=0):
        """Receipt times of the left-button presses: the runs' clicks, without
        the hotkey's own presses of other buttons."""
        with self.lock:
            return [ns for k, ns, rest in self.events
                    if k == "button" and ns >= since_ns and rest[1:2] == ["1"]]

    def wait_clicks(self, since_ns, n, timeout_s):
        deadline = time.monotonic() + timeout_s
        while len(self.clicks(since_ns)) < n and time.monotonic() < deadline:
            time.sleep(0.01)
        return self.clicks(since_ns)

    def wait_count(self, kind, since_ns, n, timeout_s):
        deadline = time.monotonic() + timeout_s
        while self.count(kind, since_ns) < n and time.monotonic() < deadline:
            time.sleep(0.01)
        return self.count(kind, since_ns)

    def wait_quiet(self, kind, quiet_s, timeout_s):
        """Waits until no event of the kind came for quiet_s seconds."""
        deadline = time.monotonic() + timeout_s
        while time.monotonic() < deadline:
            last = self.times(kind)
            if not last or time.monotonic_ns() - last[-1] > quiet_s * 1e9:
                return
            time.sleep(0.02)

    def close(self):
        try:
            self.send("quit")
            self.proc.stdin.close()
            self.proc.wait(timeout=5)
        except (OSError, subprocess.TimeoutExpired):
            self.proc.kill()
            self.proc.wait()


class Tavrin:
    """The real program with a settings file of the benchmark's own."""

    def __init__(self, exe, config, env_extra=None):
        self.base = tempfile.mkdtemp(prefix="tavrin-bench.")
        folder = os.path.join(self.base, "tavrin", "Tavrin", "config")
        os.makedirs(folder)
        if config is not None:
            with open(os.path.join(folder, "config.json"), "w", encoding="utf-8") as f:
                json.dump(config, f, indent=2)
        env = dict(os.environ, XDG_CONFIG_HOME=self.base, **(env_extra or {}))
        self.stderr = open(os.path.join(self.base, "stderr"), "w+", encoding="utf-8")
        self.proc = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=self.stderr)
        self.pid = self.proc.pid
        out = subprocess.run(["timeout", "20", "xdotool", "search", "--sync", "--pid",
                              str(self.pid), "--name", "^Tavrin$"],
                             capture_output=True, text=True, check=False).stdout.split()
        if not out:
            self.close()
            raise RuntimeError("the window did not open")
        self.window = int(out[0])

    def stderr_text(self):
        self.stderr.flush()
        self.stderr.seek(0)
        return self.stderr.read()

    def close(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.stderr.close()
        shutil.rmtree(self.base, ignore_errors=True)


def thread_sample(pid):
    """Per thread: (name, CPU ns, wake-ups) from /proc. A wake-up is a voluntary
    context switch (the thread went to sleep and was woken again); involuntary
    ones are preemptions by other load and are counted apart."""
    threads = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        path = f"/proc/{pid}/task/{tid}"
        try:
            with open(f"{path}/comm", encoding="utf-8") as f:
                name = f.read().strip()
            with open(f"{path}/schedstat", encoding="utf-8") as f:
                cpu_ns = int(f.read().split()[0])
            wakeups = 0
            with open(f"{path}/status", encoding="utf-8") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches"):
                        wakeups += int(line.split()[1])
        except OSError:
            continue  # the thread ended meanwhile
        if tid == str(pid):
            name = "window"
        elif name.startswith("tavrin"):
            name = "other"  # threads the graphics driver starts without a name of their own
        threads[tid] = (name, cpu_ns, wakeups)
    return threads


def process_cpu_ticks(pid):
    with open(f"/proc/{pid}/stat", encoding="utf-8") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime, whole process


def measure_threads(pid, seconds):
    """CPU share and wake-ups per second of each thread role over `seconds`."""
    before = thread_sample(pid)
    ticks0 = process_cpu_ticks(pid)
    t0 = time.monotonic()
    time.sleep(seconds)
    after = thread_sample(pid)
    ticks1 = process_cpu_ticks(pid)
    elapsed = time.monotonic() - t0
    roles = {}
    for tid, (name, cpu, wake) in after.items():
        _, cpu0, wake0 = before.get(tid, (name, 0, 0))
        role = name.rstrip("0123456789:-_ ") or name
        cpu_share, wakes = roles.get(role, (0.0, 0.0))
        roles[role] = (cpu_share + (cpu - cpu0) / (elapsed * 1e9) * 100,
                       wakes + (wake - wake0) / elapsed)
    total_cpu = sum(c for c, _ in roles.values())
    total_wakes = sum(w for _, w in roles.values())
    ticks_share = (ticks1 - ticks0) / os.sysconf("SC_CLK_TCK") / elapsed * 100
    return {"cpu": total_cpu, "wakes": total_wakes, "roles": roles, "ticks_cpu": ticks_share,
            "seconds": elapsed}


def peak_rss_kb(pid):
    with open(f"/proc/{pid}/status", encoding="utf-8") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def rate_per_s(times):
    if len(times) < 2:
        return 0.0
    return (len(times) - 1) / ((times[-1] - times[0]) / 1e9)


def period_errors_ms(times, interval_ms):
    return [(b - a) / NS_PER_MS - interval_ms for a, b in zip(times, times[1:])]


def run_xdotool(clock, args, expect, timeout_s):
    """Runs xdotool with args; returns (click times, rusage, wall seconds)."""
    since = time.monotonic_ns()
    start = time.monotonic()
    proc = subprocess.Popen(["xdotool", *args])
    _, _, usage = os.wait4(proc.pid, 0)
    proc.returncode = 0
    wall = time.monotonic() - start
    clock.wait_count("button", since, expect, timeout_s)
    return clock.times("button", since), usage, wall


class Bench:
    def __init__(self, args):
        self.args = args
        self.exe = args.exe
        self.clock_exe = args.clock
        self.results = {}
        self.log_lines = []

    def log(self, text):
        print(text, flush=True)
        self.log_lines.append(text)

    # ---- 1. Rate at 1 ms, 2,000 clicks
    def rate(self):
        n = 2000
        app = Tavrin(self.exe, default_config(ms=1, repeat="Times", repeat_times=n))
        clock = Clock(self.clock_exe, "cover")
        xdotool("mousemove", *map(str, REST))
        tav_rates, xdo_rates, ratios = [], [], []
        try:
            for i in range(self.args.runs):
                since = clock.press()
                got = clock.wait_count("button", since, n, 30)
                tav = rate_per_s(clock.times("button", since))
                time.sleep(0.3)  # the run ends one wait after its last click
                times, _, _ = run_xdotool(clock, ["click", "--repeat", str(n), "--delay", "1", "1"], n, 60)
                xdo = rate_per_s(times)
                self.log(f"rate run {i + 1}: tavrin {tav:.0f}/s ({got} clicks), xdotool {xdo:.0f}/s ({len(times)} clicks)")
                tav_rates.append(tav)
                xdo_rates.append(xdo)
                ratios.append(tav / xdo if xdo else float("nan"))
        finally:
            clock.close()
            app.close()
        self.results["rate"] = (median(tav_rates), median(xdo_rates), median(ratios))

    # ---- 1b. Rate at 1 ms into a window in the background, beside the screen
    def window_rate(self):
        n = 2000
        fixed = {"target": "Fixed", "fixed_x": REST[0], "fixed_y": REST[1]}
        # click_clock's window over the whole screen, an ordinary top-level
        # window here: its client pixels are the screen's.
        window = {"title": "click clock", "class": "ClickClock", "program": "click_clock"}
        clock = Clock(self.clock_exe, "window")
        screen_rates, window_rates = [], []
        try:
            for i in range(self.args.runs):
                for rates, extra in ((screen_rates, {}), (window_rates, {"window": window})):
                    app = Tavrin(self.exe, default_config(ms=1, repeat="Times", repeat_times=n, **fixed, **extra))
                    try:
                        since = clock.press()
                        got = clock.wait_count("button", since, n, 30)
                        rates.append(rate_per_s(clock.times("button", since)))
                        if got < n:
                            self.log(f"window rate run {i + 1}: only {got} of {n} clicks arrived")
                    finally:
                        app.close()
                self.log(f"window rate run {i + 1}: screen {screen_rates[-1]:.0f}/s, window {window_rates[-1]:.0f}/s")
        finally:
            clock.close()
        self.results["window_rate"] = (median(screen_rates), median(window_rates))

    # ---- 2. Precision at 100 ms, 50 clicks
    def precision(self):
        n = 50
        app = Tavrin(self.exe, default_config(ms=100, repeat="Times", repeat_times=n))
        clock = Clock(self.clock_exe, "cover")
        xdotool("mousemove", *map(str, REST))
        tav_means, tav_p90, xdo_means, xdo_p90 = [], [], [], []
        tav_all, xdo_all = [], []
        try:
            for i in range(self.args.precision_runs):
                since = clock.press()
                clock.wait_count("button", since, n, 30)
                errors = period_errors_ms(clock.times("button", since), 100)
                time.sleep(0.3)
                times, _, _ = run_xdotool(clock, ["click", "--repeat", str(n), "--delay", "100", "1"], n, 30)
                xerrors = period_errors_ms(times, 100)
                if len(errors) < n // 2 or len(xerrors) < n // 2:
                    self.log(f"precision run {i + 1}: too few clicks arrived (Tavrin {len(errors) + 1}, "
                             f"xdotool {len(xerrors) + 1}), run not counted")
                    continue
                tav_all += errors
                xdo_all += xerrors
                tav_means.append(statistics.mean(errors))
                tav_p90.append(percentile([abs(e) for e in errors], 0.9))
                xdo_means.append(statistics.mean(xerrors))
                xdo_p90.append(percentile([abs(e) for e in xerrors], 0.9))
                self.log(f"precision run {i + 1}: tavrin mean {tav_means[-1]:+.3f} ms p90 {tav_p90[-1]:.3f} ms; "
                         f"xdotool mean {xdo_means[-1]:+.3f} ms p90 {xdo_p90[-1]:.3f} ms")
        finally:
            clock.close()
            app.close()
        self.results["precision"] = (median(tav_means), median(tav_p90), median(xdo_means), median(xdo_p90))
        self.period_errors = (tav_all, xdo_all)

    # ---- 3. Hotkey latency
    def latency(self):
        app = Tavrin(self.exe, default_config(ms=1))
        clock = Clock(self.clock_exe, "cover")
        xdotool("mousemove", *map(str, REST))
        starts, stops, launches, missed = [], [], [], 0

        def clicking(within_s=0.1):
            return bool(clock.times("button", time.monotonic_ns() - int(within_s * 1e9)))

        try:
            for i in range(self.args.latency_runs):
                # A press the program missed (a starved watcher on a busy machine)
                # would leave a run going and swap starts for stops: begin idle.
                while clicking():
                    clock.press()
                    time.sleep(0.3)
                start = clock.press()
                clock.wait_count("button", start, 1, 2)
                first = clock.times("button", start)
                time.sleep(0.25)
                stop = clock.press()
                time.sleep(0.3)
                if not first or clicking():
                    missed += 1
                    self.log(f"latency run {i + 1}: a press was missed, run not counted")
                    continue
                last = clock.times("button", start)[-1]
                starts.append((first[0] - start) / NS_PER_MS)
                stops.append((last - stop) / NS_PER_MS)
                # The nearest xdotool figure: from its launch to its click.
                since = time.monotonic_ns()
                subprocess.run(["xdotool", "click", "1"], check=True)
                clock.wait_count("button", since, 1, 5)
                got = clock.times("button", since)
                launches.append((got[0] - since) / NS_PER_MS if got else float("nan"))
                self.log(f"latency run {i + 1}: start {starts[-1]:.1f} ms, stop {stops[-1]:.1f} ms, "
                         f"xdotool launch {launches[-1]:.1f} ms")
                time.sleep(0.1)
        finally:
            clock.close()
            app.close()
        self.results["latency"] = (median(starts), max(starts, default=float("nan")), median(stops),
                                   max(stops, default=float("nan")), median(launches), missed)
        self.side_button_latency()
        self.hold_latency()

    # ---- 3b. A side button of the mouse as the start/stop hotkey
    def side_button_latency(self):
        app = Tavrin(self.exe, default_config(ms=1, hotkey_toggle=hotkey("Mouse4")))
        clock = Clock(self.clock_exe, "cover")
        xdotool("mousemove", *map(str, REST))
        starts, stops, missed = [], [], 0

        def clicking(within_s=0.1):
            return bool(clock.clicks(time.monotonic_ns() - int(within_s * 1e9)))

        try:
            for i in range(self.args.latency_runs):
                while clicking():
                    clock.press_button(SIDE_BUTTON)
                    time.sleep(0.3)
                start = clock.press_button(SIDE_BUTTON)
                first = clock.wait_clicks(start, 1, 2)
                time.sleep(0.25)
                stop = clock.press_button(SIDE_BUTTON)
                time.sleep(0.3)
                if not first or clicking():
                    missed += 1
                    self.log(f"side button latency run {i + 1}: a press was missed, run not counted")
                    continue
                last = clock.clicks(start)[-1]
                starts.append((first[0] - start) / NS_PER_MS)
                stops.append((last - stop) / NS_PER_MS)
                self.log(f"side button latency run {i + 1}: start {starts[-1]:.1f} ms, stop {stops[-1]:.1f} ms")
                time.sleep(0.1)
        finally:
            clock.close()
            app.close()
        self.results["side_button_latency"] = (median(starts), percentile(starts, 0.95), median(stops),
                                               percentile(stops, 0.95), len(starts), missed)

    # ---- 3c. Hold to click: the run lasts while the hotkey is held
    def hold_latency(self):
        app = Tavrin(self.exe, default_config(ms=1, hotkey_mode="Hold"))
        clock = Clock(self.clock_exe, "cover")
        xdotool("mousemove", *map(str, REST))
        starts, ends, missed = [], [], 0
        try:
            for i in range(self.args.latency_runs):
                clock.wait_quiet("button", 0.2, 5)
                start = clock.press(TOGGLE, HOLD_RUN_MS)
                released = clock.wait_for("release", HOLD_RUN_MS / 1000 + 2)
                time.sleep(0.3)  # the run's last clicks
                clicks = clock.clicks(start)
                late = clock.clicks(released + 50 * NS_PER_MS) if released is not None else []
                if released is None or not clicks or late:
                    missed += 1
                    why = ("click_clock did not release" if released is None else
                           "no click came" if not clicks else
                           f"{len(late)} clicks came 50 ms or more after the release, the last "
                           f"{(late[-1] - released) / NS_PER_MS:.1f} ms after it")
                    self.log(f"hold latency run {i + 1}: {why}; run not counted")
                    continue
                starts.append((clicks[0] - start) / NS_PER_MS)
                ends.append((clicks[-1] - released) / NS_PER_MS)
                self.log(f"hold latency run {i + 1}: press to first click {starts[-1]:.1f} ms, "
                         f"release to last click {ends[-1]:.1f} ms ({len(clicks)} clicks)")
        finally:
            clock.close()
            app.close()
        self.results["hold_latency"] = (median(starts), percentile(starts, 0.95), median(ends),
                                        percentile(ends, 0.95), len(ends), missed)

    # ---- 4. Idle with the window open
    def idle(self):
        cpus, wakes, frames, roles, floors = [], [], [], [], []
        xdotool("mousemove", *map(str, REST))
        for i in range(self.args.idle_runs):
            app = Tavrin(self.exe, None)
            clock = Clock(self.clock_exe, "frames", str(app.window))
            try:
                time.sleep(2)  # the first frames and their settle frames
                since = time.monotonic_ns()
                m = measure_threads(app.pid, self.args.idle_s)
                drawn = clock.count("damage", since)
            finally:
                clock.close()
                app.close()
            cpus.append(m["cpu"])
            wakes.append(m["wakes"])
            frames.append(drawn)
            roles.append(m["roles"])
            detail = ", ".join(f"{r} {c:.2f} % {w:.0f}/s" for r, (c, w) in sorted(m["roles"].items()))
            self.log(f"idle run {i + 1}: {m['cpu']:.2f} % of a core (ticks {m['ticks_cpu']:.2f} %), "
                     f"{m['wakes']:.0f} wake-ups/s, {drawn} repaints; {detail}")
            floor = subprocess.Popen([self.args.wake_floor])
            try:
                floors.append(measure_threads(floor.pid, self.args.idle_s))
            finally:
                floor.kill()
                floor.wait()
            floor_detail = ", ".join(f"{r} {c:.2f} % {w:.0f}/s" for r, (c, w) in sorted(floors[-1]["roles"].items()))
            self.log(f"idle floor run {i + 1}: {floors[-1]['cpu']:.2f} % of a core, "
                     f"{floors[-1]['wakes']:.0f} wake-ups/s; {floor_detail}")
        above = median([c - f["cpu"] for c, f in zip(cpus, floors)])
        self.results["idle"] = (median(cpus), median(wakes), max(frames), self._median_roles(roles),
                                median([f["cpu"] for f in floors]), median([f["wakes"] for f in floors]), above)

    @staticmethod
    def _median_roles(samples):
        names = sorted({r for s in samples for r in s})
        return {r: (median([s.get(r, (0, 0))[0] for s in samples]),
                    median([s.get(r, (0, 0))[1] for s in samples])) for r in names}

    # ---- 5. Cost of a run at 10 a second, peak memory, first frame
    def run_cost(self):
        seconds = self.args.run_s
        cpus, rss = [], []
        xdo_cpus, xdo_rss = [], []
        for i in range(self.args.cost_runs):
            app = Tavrin(self.exe, default_config(ms=100))
            clock = Clock(self.clock_exe, "cover")
            xdotool("mousemove", *map(str, REST))
            try:
                clock.press()
                time.sleep(1)
                m = measure_threads(app.pid, seconds)
                clock.press()
                time.sleep(0.3)
                rss.append(peak_rss_kb(app.pid))
                n = int(seconds * 10)
                _, usage, wall = run_xdotool(clock, ["click", "--repeat", str(n), "--delay", "100", "1"], n, 5)
            finally:
                clock.close()
                app.close()
            cpus.append(m["cpu"])
            xdo_cpus.append((usage.ru_utime + usage.ru_stime) / wall * 100)
            xdo_rss.append(usage.ru_maxrss)
            self.log(f"run cost {i + 1}: tavrin {m['cpu']:.2f} % of a core, peak RSS {rss[-1] / 1024:.1f} MiB; "
                     f"xdotool {xdo_cpus[-1]:.2f} %, {xdo_rss[-1] / 1024:.1f} MiB")
        self.results["run_cost"] = (median(cpus), max(rss), median(xdo_cpus), max(xdo_rss))

    def first_frame(self):
        kinds = {"modern": {}, "opengl": {"VK_ICD_FILENAMES": "/nonexistent.json"}}
        figures = {}
        for label, env in kinds.items():
            times, names = [], set()
            for _ in range(self.args.runs):
                app = Tavrin(self.exe, None, dict(env, TAVRIN_LOG_RENDERER="1"))
                deadline = time.monotonic() + 10
                line = ""
                while time.monotonic() < deadline:
                    line = next((l for l in app.stderr_text().splitlines() if l.startswith("renderer: ")), "")
                    if line:
                        break
                    time.sleep(0.02)
                app.close()
                if not line:
                    continue
                # "renderer: vulkan (first frame after 123 ms)"
                names.add(line.split()[1])
                times.append(int(line.split("after ")[1].split()[0]))
            figures[label] = (median(times), "/".join(sorted(names)))
            self.log(f"first frame {label}: {times} ms ({figures[label][1]})")
        self.results["first_frame"] = figures

    # ---- 6. Settings with 10,000 steps
    def settings(self):
        out = subprocess.run([self.args.settings_bench, "10000", "21"], capture_output=True,
                             text=True, check=True).stdout
        values = dict(line.split() for line in out.splitlines())
        self.results["settings"] = (float(values["write_ms"]), float(values["read_ms"]), int(values["bytes"]))
        self.log(f"settings: {out.strip()}")

    # ---- 7. Frames while the pointer moves
    def sweep(self):
        moves, per_s = self.args.sweep_s * 100, 100
        outside, inside = [], []
        for i in range(self.args.cost_runs):
            xdotool("mousemove", *map(str, REST))
            app = Tavrin(self.exe, None)
            frames = Clock(self.clock_exe, "frames", str(app.window))
            try:
                time.sleep(2)
                for where, row, into in ((REST[1], (600, 1260), outside), (300, (60, 480), inside)):
                    since = time.monotonic_ns()
                    frames.send(f"sweep {row[0]} {row[1]} {where} {moves} {per_s}")
                    m = measure_threads(app.pid, moves / per_s)
                    frames.wait_for("swept", 10)
                    drawn = frames.count("damage", since)
                    fps = drawn / m["seconds"]
                    per_frame = m["cpu"] / 100 / fps * 1000 if fps else float("nan")
                    into.append((m["cpu"], fps, per_frame, m["roles"]))
                    detail = ", ".join(f"{r} {c:.1f} %" for r, (c, _) in sorted(m["roles"].items()))
                    self.log(f"sweep {'outside' if into is outside else 'inside'} run {i + 1}: "
                             f"{m['cpu']:.1f} % of a core, {fps:.1f} frames/s, {per_frame:.2f} ms CPU/frame; {detail}")
                    xdotool("mousemove", *map(str, REST))
                    time.sleep(1)
            finally:
                frames.close()
                app.close()

        def summary(runs):
            return (median([r[0] for r in runs]), median([r[1] for r in runs]),
                    median([r[2] for r in runs]), self._median_roles([r[3] for r in runs]))
        self.results["sweep"] = (summary(outside), summary(inside))

    # ---- Report
    def plot(self, png):
        tav, xdo = self.period_errors
        data = tempfile.NamedTemporaryFile("w", suffix=".dat", delete=False)
        with data:
            for name, errors in (("tavrin", tav), ("xdotool", xdo)):
                ordered = sorted(errors)
                for k, e in enumerate(ordered):
                    data.write(f"{e:.4f} {(k + 1) / len(ordered):.4f}\n")
                data.write("\n\n")
        both = tav + xdo
        lo = min(0.0, percentile(both, 0.0)) - 0.05
        hi = max(percentile(tav, 0.99), percentile(xdo, 0.99)) + 0.05
        script = f"""
set terminal pngcairo size 800,450 font 'DejaVu Sans,10'
set output '{png}'
set title 'Period error at an interval of 100 ms ({len(tav)} periods each; x axis to the 99th percentile)'
set xrange [{lo:.3f}:{hi:.3f}]
set grid
set ylabel 'share of periods with an error up to x'
set yrange [0:1]
set key bottom right
set xlabel 'period - 100 ms, in ms (clicks stamped on receipt by click\\_clock)'
plot '{data.name}' index 0 using 1:2 with steps lw 2 lc rgb '#ea6c20' title 'Tavrin', \\
     '{data.name}' index 1 using 1:2 with steps lw 2 lc rgb '#3070b0' title 'xdotool click --repeat 50 --delay 100 1'
"""
        subprocess.run(["gnuplot"], input=script, text=True, check=True)
        os.unlink(data.name)

    def write(self, path, png_name, commands):
        r = self.results
        rows = []

        def row(figure, target, tav, xdo, met):
            rows.append(f"| {figure} | {target} | {tav} | {xdo} | {met} |")

        def ok(cond):
            return "yes" if cond else "**no**"

        if "rate" in r:
            tav, xdo, ratio = r["rate"]
            row("Rate at 1 ms, 2,000 clicks", "≥ 930/s and ≥ 1.1 × xdotool",
                f"{tav:.0f}/s ({ratio:.2f} × xdotool)", f"{xdo:.0f}/s", ok(tav >= 930 and ratio >= 1.1))
        if "window_rate" in r:
            screen, window = r["window_rate"]
            row("Rate at 1 ms into a window in the background, 2,000 clicks", "≥ the screen's (within 2 %)",
                f"{window:.0f}/s ({window / screen:.2f} × the screen's)", f"screen: {screen:.0f}/s",
                ok(window >= 0.98 * screen))
        if "precision" in r:
            tm, tp, xm, xp = r["precision"]
            row("Period error at 100 ms, mean", "within 0.1 ms", f"{tm:+.3f} ms", f"{xm:+.3f} ms", ok(abs(tm) <= 0.1))
            row("Period error at 100 ms, p90 of the size", "within 0.3 ms", f"{tp:.3f} ms", f"{xp:.3f} ms", ok(tp <= 0.3))
        if "latency" in r:
            sm, sx, pm, px, launch, missed = r["latency"]
            row("Toggle press to first click (median; max)", "≤ 15 ms", f"{sm:.1f} ms; {sx:.1f} ms",
                f"launch to click {launch:.1f} ms", ok(sm <= 15))
            row("Stop press to last click (median; max)", "≤ 15 ms", f"{pm:.1f} ms; {px:.1f} ms", "—", ok(pm <= 15))
            if missed:
                row("Hotkey presses missed", "0", f"{missed} of {self.args.latency_runs} runs", "—", ok(False))
        if "side_button_latency" in r:
            sm, sp, pm, pp, n, missed = r["side_button_latency"]
            row("Side button (Mouse 4) press to first click (median; p95)", "≤ 15 ms",
                f"{sm:.1f} ms; {sp:.1f} ms ({n} runs)", "—", ok(sm <= 15))
            row("Side button stop press to last click (median; p95)", "≤ 15 ms",
                f"{pm:.1f} ms; {pp:.1f} ms ({n} runs)", "—", ok(pm <= 15))
            if missed:
                row("Side button presses missed", "0", f"{missed} of {self.args.latency_runs} runs", "—", ok(False))
        if "hold_latency" in r:
            sm, sp, em, ep, n, missed = r["hold_latency"]
            row(f"Hold to click ({TOGGLE}): press to first click (median; p95)", "≤ 15 ms",
                f"{sm:.1f} ms; {sp:.1f} ms ({n} runs)", "—", ok(sm <= 15))
            row("Hold to click: release to last click (median; p95)", "≤ 8 ms (one poll)",
                f"{em:.1f} ms; {ep:.1f} ms ({n} runs)", "—", ok(em <= 8))
            if missed:
                row("Held hotkeys missed", "0", f"{missed} of {self.args.latency_runs} runs", "—", ok(False))
        if "idle" in r:
            cpu, wakes, frames, roles, floor_cpu, floor_wakes, above = r["idle"]
            detail = "; ".join(f"{k} {w:.0f}/s" for k, (c, w) in sorted(roles.items()) if w >= 0.5)
            row(f"Idle {self.args.idle_s} s, window open: CPU", "≤ 0.5 % of a core", f"{cpu:.2f} %", "—", ok(cpu <= 0.5))
            row("… the floor: a bare process waking at the same periods", "—",
                f"{floor_cpu:.2f} % ({floor_wakes:.0f} wake-ups/s); Tavrin {above:+.2f} % above it", "—", "—")
            row("Idle: frames drawn", "0", f"{frames}", "—", ok(frames == 0))
            row("Idle: thread wake-ups", "about 350/s", f"{wakes:.0f}/s ({detail})", "—", ok(wakes <= 370))
        if "run_cost" in r:
            cpu, rss, xcpu, xrss = r["run_cost"]
            row("CPU during a run at 10/s", "—", f"{cpu:.2f} %", f"{xcpu:.2f} %", "—")
            row("Peak resident memory", "—", f"{rss / 1024:.1f} MiB", f"{xrss / 1024:.1f} MiB", "—")
        if "first_frame" in r:
            for label, (ms, name) in r["first_frame"].items():
                row(f"Start to first frame, {label} renderer ({name})", "≤ 0.4 s", f"{ms / 1000:.2f} s", "—", ok(ms <= 400))
        if "settings" in r:
            w, rd, size = r["settings"]
            row(f"Write config.json with 10,000 steps ({size / 1e6:.1f} MB)", "≤ 50 ms", f"{w:.1f} ms", "—", ok(w <= 50))
            row("Read config.json with 10,000 steps", "≤ 50 ms", f"{rd:.1f} ms", "—", ok(rd <= 50))
        if "sweep" in r:
            (cpu, fps, per_frame, roles), (icpu, ifps, iper, _) = r["sweep"]
            detail = ", ".join(f"{k} {c:.1f} %" for k, (c, w) in sorted(roles.items()) if c >= 0.05)
            row("Pointer sweeping outside the window, 100 moves/s: CPU", "≤ 15 % of a core",
                f"{cpu:.1f} % ({detail})", "—", ok(cpu <= 15))
            row("… frames a second; CPU per frame", "≤ 30/s", f"{fps:.1f}/s; {per_frame:.2f} ms", "—", ok(fps <= 31))
            row("Pointer sweeping inside the window: frames a second; CPU", "keep their pace",
                f"{ifps:.1f}/s; {icpu:.1f} %", "—", ok(ifps > 31))

        now = datetime.datetime.now(datetime.timezone.utc)
        cpu_model = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo", encoding="utf-8")
                          if l.startswith("model name")), platform.processor())
        text = f"""# Benchmarks

Measured facts about Tavrin's speed, precision and cost, beside `xdotool`
(the tool Linux users reach for) run on the same X server in the same run.
Made by one command, `scripts/bench.sh`, which rewrites this file and
[the plot](#period-error-at-100-ms).

- Date: {now:%Y-%m-%d %H:%M} UTC
- Machine: {cpu_model}, {os.cpu_count()} cores; {platform.system()} {platform.release()}; Xvfb 1280×1024×24
- Load average before / after: {self.load_before} / {self.load_after} (the machine is shared; other people's builds show in the figures)
- Runs: each figure is the median of {self.args.runs} runs ({self.args.precision_runs} for precision, {self.args.latency_runs} for latency, {self.args.idle_runs} for idle, {self.args.cost_runs} for the cost figures); a ratio is taken within one run

| Figure | Target | Tavrin | xdotool | Met? |
|---|---|---|---|---|
{chr(10).join(rows)}

## How it is measured

The program is the release build, started as a user would start it, with its
settings in a private `XDG_CONFIG_HOME`, on a private Xvfb display with no
window manager (its window opens at the top-left corner). The pointer rests at
{REST}, outside the window. Everything it does is watched from outside:

- `bench/click_clock cover` maps a window over the whole screen and prints
  every ButtonPress and KeyPress it receives, stamped with `CLOCK_MONOTONIC`
  on receipt (the X server's own event time has only millisecond resolution).
  It also presses the toggle hotkey ({TOGGLE}) with XTest, held {HOLD_MS} ms,
  and stamps the moment the press went out. Latencies run from that stamp to
  the receipt of a click; periods are the differences of receipt stamps.
- `bench/click_clock frames WINDOW` counts the repaints of the program's
  window with the DAMAGE extension: one per frame presented. It also moves
  the pointer with XTest for the sweep.
- CPU and wake-ups come from `/proc/<pid>/task/*/schedstat` (time on a CPU, in
  ns) and `/proc/<pid>/task/*/status` (`voluntary_ctxt_switches`: each is one
  sleep of the thread and so one wake-up; involuntary switches are preemptions
  by other load and not counted), summed over the threads, grouped by thread
  name (`engine`, `watcher`). The window
  thread is the process's main thread; `llvmpipe` are the rasterizer threads of
  Mesa's software renderer (lavapipe for Vulkan, llvmpipe for OpenGL); `other`
  are further threads the graphics driver starts.
- Rate: clicks received per second between the first and the last of 2,000,
  `ms` = 1 and `repeat` Times; xdotool: `{commands['rate']}`. The wait is taken
  from the end of one action (hence below 1,000/s); xdotool holds each button
  down for 12 ms of its own.
- Rate into a window: the same 2,000 clicks with `target` Fixed, once on the
  screen and once sent to click_clock's window in the background (the
  `window` setting), one after the other in each of the runs; medians.
- Precision: 50 clicks at `ms` = 100; the error is the period less 100 ms.
  Mean error and the 90th percentile of its size; xdotool: `{commands['precision']}`.
- Latency: `ms` = 1, `repeat` Forever; press the toggle hotkey, 250 ms later
  press it again. The stop figure is the time from the second press to the
  last click received (0 or less when no click followed the press). xdotool has no
  hotkey; beside it stands the time from launching `xdotool click 1` to its click.
- Latency of the mouse's side button: the same with `hotkey_toggle` Mouse4,
  which click_clock presses as X button {SIDE_BUTTON} (held {HOLD_MS} ms); its own presses are
  left out of the clicks.
- Hold to click: `hotkey_mode` Hold, `ms` = 1; {TOGGLE} held {HOLD_RUN_MS} ms. From the press to the
  first click, and from the release (stamped by click_clock as it goes out) to the last
  click received (0 or less when no click followed the release).
- Idle: default settings, no input for {self.args.idle_s} s, measured from 2 s after the window opened;
  each run is followed by as long a run of the floor process.
- Run cost: `ms` = 100, `repeat` Forever, {self.args.run_s} s from 1 s after the start; the xdotool
  figure is its CPU time over its wall time for `xdotool click --repeat N --delay 100 1`, and its peak
  resident memory (`getrusage`).
- First frame: the program's own report (`TAVRIN_LOG_RENDERER=1`), from `main` to
  the first frame presented, default settings; the OpenGL renderer is reached
  by making the Vulkan loader find no driver (`VK_ICD_FILENAMES=/nonexistent.json`).
- Settings: `bench/settings_bench` writes and reads back a config.json with
  10,000 steps through the program's own store (median of 21 rounds).
- Sweep: default settings; click_clock moves the pointer 100 times a second for
  {self.args.sweep_s} s along a row outside the window (600…1260, y {REST[1]}), then inside it
  (60…480, y 300). The status row's read-out follows the pointer.

## What the figures rest on

- Idle: the engine thread tests for a start every 10 ms and the watcher polls
  every 8 ms, one wake-up each. A poll asks the X server for the devices
  (QueryKeymap and QueryPointer in one round trip, collected after a 300 µs
  sleep) only when raw input events (XInput 2) have come since the last
  reading, or when that reading is a fifth of a second old, since a pointer
  that a program warps sends no raw event. An idle poll is one read of the
  connection that finds nothing. Asking at every poll cost 1.04–1.18 % here at
  336 wake-ups/s, and woke the X server 125 times a second as well.
  What remains is the price of the wake-ups themselves, which the floor row
  measures in the same run: a bare process (`bench/wake_floor`) with only the
  same two sleeps. On the virtual machine where this ran, a wake-up costs
  about 25 µs of CPU, so the periods alone come to more than 0.5 % of a core.
- Rate and precision: the wait runs from the end of one action to the next.
  The pointer that the next tick tests (fail-safe, own window) is asked for
  half a millisecond before the wait ends and read when it has ended, so the X
  server's round trip is not part of every period.
- Frames: the status row's read-out asks for a frame at every pointer move the
  watcher sees (up to 125 a second). Frames that only such requests (or a run's
  counters) bring come at most 30 times a second; input in the window keeps the
  monitor's frame rate. The window's central panel leaves its background to
  the renderer's clear instead of filling every pixel a second time, which was
  about half of each frame's cost in a software renderer.

## Period error at 100 ms

![Cumulative distribution of the period error at 100 ms, Tavrin and xdotool]({png_name})

## Log of this run

```
{chr(10).join(self.log_lines)}
```
"""
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--clock", required=True)
    parser.add_argument("--settings-bench", required=True)
    parser.add_argument("--wake-floor", required=True)
    parser.add_argument("--docs", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--precision-runs", type=int, default=7)
    parser.add_argument("--latency-runs", type=int, default=11)
    parser.add_argument("--idle-runs", type=int, default=3)
    parser.add_argument("--idle-s", type=int, default=30)
    parser.add_argument("--cost-runs", type=int, default=3)
    parser.add_argument("--run-s", type=int, default=10)
    parser.add_argument("--sweep-s", type=int, default=10)
    parser.add_argument("--only", default="", help="comma-separated figures to run")
    args = parser.parse_args()

    bench = Bench(args)
    bench.load_before = " ".join(open("/proc/loadavg", encoding="utf-8").read().split()[:3])
    figures = ["rate", "window_rate", "precision", "latency", "idle", "run_cost", "first_frame", "settings",
               "sweep"]
    chosen = [f for f in figures if not args.only or f in args.only.split(",")]
    for figure in chosen:
        getattr(bench, figure)()
    bench.load_after = " ".join(open("/proc/loadavg", encoding="utf-8").read().split()[:3])
    png_name = "bench-period-error.png"
    if "precision" in chosen:
        bench.plot(os.path.join(args.docs, png_name))
    commands = {"rate": "xdotool click --repeat 2000 --delay 1 1",
                "precision": "xdotool click --repeat 50 --delay 100 1"}
    out = os.path.join(args.docs, "benchmarks.md" if not args.only else "benchmarks-partial.md")
    bench.write(out, png_name, commands)
    print(f"wrote {out}")


if __name__ == "__main__":
    main()
