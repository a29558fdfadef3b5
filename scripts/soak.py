#!/usr/bin/env python3
"""The fault soak's driver; scripts/soak.sh is the way in (see there).

Starts velkarion-sim in fault mode on a free port, with a temporary HOME and
project folder and an API key full of unusual characters, then runs every
command of the tree again and again (each run on a simulator put back to its
seed) and checks after each run:
  - the exit status is 0 or 1 (no signal, no sanitizer report);
  - standard error is empty on success and one "Error: " message on failure;
  - the run ended within its limit;
  - the configuration and the project state are valid JSON and no temporary
    or lock file is left behind; a failed catalog init left no folder;
  - in JSON mode a command that forwards an answer printed exactly the body
    the simulator delivered, and one that computes its output printed JSON;
  - a run whose answer could not arrive whole did not succeed;
  - a run that met no fault ended as it does without faults;
  - the API key appears nowhere in what the program printed or wrote, except
    in the configuration file that holds it.
"""

import argparse
import base64
import json
import os
import random
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# A workspace key (it carries the workspace prefix, so it travels in two
# headers) made of characters that quoting, escaping and masking get wrong.
API_KEY = "vk_ws_K3y\"q'u`o$(t)e\\s%2F%25;&|<>*?~#ü€😀 end-Z9"

# Commands whose JSON output is the last answer exactly as received.
RAW = "raw"
# Commands whose JSON output is computed: it must be one JSON document.
COMPUTED = "computed"

# Commands run without faults before a case that needs what they make.
DEPLOY = ["deploy", "--name", "soak-agent", "--file", "{examples}/agent/agent.py", "--model", "openai/gpt-4o-mini"]
CONNECTOR = ["approval-connectors", "apply", "-f", "{examples}/approval-connector-local.yaml"]
STARTER = ["starter-kit"]
STAGE = ["copilot", "chat", "delete tool echo-tool"]
IDP = ["identity-providers", "apply", "-f", "{examples}/identity-provider.yaml"]
POLICY = ["policies", "apply", "-f", "{examples}/policy.yaml"]

# Every command of the tree with arguments that work against the seed
# state, and what its JSON output is. Words may use {work} (the project
# folder) and {examples} (the repository's examples).
CASES = {
    "action apply": [(["action", "apply", "--file", "{examples}/action-plan.json"], RAW)],
    "action validate": [(["action", "validate", "--file", "{examples}/action-plan.json"], RAW)],
    "agents delete": [(["agents", "delete", "default", "soak-agent"], None, [DEPLOY])],
    "agents get": [(["agents", "get", "default", "soak-agent"], RAW, [DEPLOY])],
    "agents list": [(["agents", "list"], RAW)],
    "analyze": [(["analyze", "--file", "{examples}/agent/agent.py", "--file", "{examples}/agent/requirements.txt"], None)],
    "approval-connectors activity": [(["approval-connectors", "activity"], None)],
    "approval-connectors apply": [(["approval-connectors", "apply", "-f", "{examples}/approval-connector-local.yaml"], None)],
    "approval-connectors defaults get": [(["approval-connectors", "defaults", "get"], None)],
    "approval-connectors defaults set": [(["approval-connectors", "defaults", "set", "--delivery-mode", "first_success"], None)],
    "approval-connectors delete": [(["approval-connectors", "delete", "apc-0001"], None, [CONNECTOR])],
    "approval-connectors get": [(["approval-connectors", "get", "apc-0001"], None, [CONNECTOR])],
    "approval-connectors list": [(["approval-connectors", "list"], None)],
    "approval-connectors test": [(["approval-connectors", "test", "apc-0001"], None, [CONNECTOR])],
    "approvals approve": [(["approvals", "approve", "req-1", "--scope", "run"], None)],
    "approvals list": [(["approvals", "list"], None)],
    "approvals reject": [(["approvals", "reject", "req-1"], None)],
    "catalog deploy": [(["catalog", "deploy", "support-bot", "--name", "soak-bot"], None)],
    "catalog init": [(["catalog", "init", "support-bot", "{work}/init-target"], COMPUTED)],
    "catalog list": [(["catalog", "list"], RAW)],
    "catalog show": [(["catalog", "show", "support-bot"], COMPUTED)],
    "catalog versions": [(["catalog", "versions", "support-bot"], RAW)],
    "completion bash": [(["completion", "bash"], None)],
    "completion fish": [(["completion", "fish"], None)],
    "completion powershell": [(["completion", "powershell"], None)],
    "completion zsh": [(["completion", "zsh"], None)],
    "config get": [(["config", "get"], None)],
    "config set": [(["config", "set", "namespace", "default"], None)],
    "context export": [(["context", "export"], COMPUTED)],
    "copilot chat": [(["copilot", "chat", "which tools exist"], None),
                     (["copilot", "chat", "delete tool echo-tool"], None, [STARTER])],
    "copilot confirm": [(["copilot", "confirm", "act-1"], None, [STARTER, STAGE])],
    "copilot doctor": [(["copilot", "doctor"], COMPUTED)],
    "copilot pending": [(["copilot", "pending"], None, [STARTER, STAGE])],
    "copilot reject": [(["copilot", "reject", "act-1"], None, [STARTER, STAGE])],
    "copilot reset-session": [(["copilot", "reset-session"], None)],
    "copilot shell": [(["copilot", "shell"], None)],
    "copilot status": [(["copilot", "status"], COMPUTED)],
    "deploy": [(["deploy", "--name", "soak-agent", "--file", "{examples}/agent/agent.py", "--requirements-file",
                 "{examples}/agent/requirements.txt", "--model", "openai/gpt-4o-mini"], RAW)],
    "identity-providers apply": [(["identity-providers", "apply", "-f", "{examples}/identity-provider.yaml"], None)],
    "identity-providers delete": [(["identity-providers", "delete", "google-oidc"], None, [IDP])],
    "identity-providers get": [(["identity-providers", "get", "google-oidc"], None, [IDP])],
    "identity-providers list": [(["identity-providers", "list"], None)],
    "models create": [(["models", "create", "--file", "{examples}/model-provider.json"], RAW)],
    "models delete": [(["models", "delete", "playground-llm"], None, [STARTER])],
    "models get": [(["models", "get", "playground-llm"], RAW, [STARTER])],
    "models list": [(["models", "list"], RAW)],
    "policies apply": [(["policies", "apply", "-f", "{examples}/policy.yaml"], None)],
    "policies delete": [(["policies", "delete", "production-guard"], None, [POLICY])],
    "policies get": [(["policies", "get", "production-guard"], None, [POLICY])],
    "policies list": [(["policies", "list"], None)],
    "policies translate": [(["policies", "translate", "--from", "block deletes in production"], None)],
    "runs events": [(["runs", "events", "run-1001", "--limit", "5"], COMPUTED)],
    "runs export": [(["runs", "export", "run-1001"], COMPUTED)],
    "runs get": [(["runs", "get", "run-1001"], COMPUTED)],
    "runs list": [(["runs", "list"], COMPUTED)],
    "runs timeline": [(["runs", "timeline", "run-1001"], COMPUTED)],
    "runs wait": [(["runs", "wait", "run-1001", "--interval", "100ms", "--timeout", "3s"], COMPUTED)],
    "starter-kit": [(["starter-kit"], RAW)],
    "tools create": [(["tools", "create", "--file", "{examples}/tool.json"], RAW)],
    "tools delete": [(["tools", "delete", "echo-tool"], None, [STARTER])],
    "tools get": [(["tools", "get", "echo-tool"], RAW, [STARTER])],
    "tools list": [(["tools", "list"], RAW)],
    "version": [(["version"], None)],
}

# Commands that carry on past a failed request by design, reporting it in
# their output: the context export notes each list it could not fetch, and
# the shell prints "error: ..." for a line whose request failed and reads
# the next one.
TOLERANT = {"context export", "copilot shell"}

# Files the program may leave in the configuration folder and the project's
# session folder.
KEPT_FILES = {"config.json", "config.json.lock", "state.json", "state.json.lock", "memory.md"}


def leaf_commands(binary, env):
    """Every runnable command of the tree, as the help of each group lists it."""
    found = []

    def walk(words):
        out = subprocess.run([binary, *words, "--help"], env=env, capture_output=True, text=True).stdout
        names, listing = [], False
        for line in out.splitlines():
            if line == "Available Commands:":
                listing = True
            elif listing and line.startswith("  ") and line.strip():
                names.append(line.split()[0])
            elif listing:
                break
        if not names:
            found.append(" ".join(words))
            return
        for name in names:
            if not words and name == "help":
                continue
            walk([*words, name])

    walk([])
    return sorted(found)


class Simulator:
    def __init__(self, binary, args):
        self.proc = subprocess.Popen([binary, "--listen", "127.0.0.1:0", *args], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline()
        match = re.search(r"listening on (http://\S+)", line)
        if not match:
            raise SystemExit("soak: the simulator did not start: " + line)
        self.url = match.group(1)

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.url + path, data=data, method=method)
        with urllib.request.urlopen(request, timeout=30) as answer:
            return json.loads(answer.read() or b"null")

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def delivered_body(entry):
    if "body_base64" in entry:
        return base64.b64decode(entry["body_base64"])
    return entry.get("body", "").encode()


def key_forms(key):
    """The key as it would show if it leaked: whole, JSON-escaped, URL-escaped,
    and the part between the four bytes at each end that masking keeps."""
    raw = key.encode()
    forms = {raw, json.dumps(key)[1:-1].encode(), json.dumps(key, ensure_ascii=False)[1:-1].encode(),
             urllib.parse.quote(key, safe="").encode(), urllib.parse.quote_plus(key).encode()}
    middle = raw[4:-4]
    forms.add(middle)
    forms.add(json.dumps(middle.decode("utf-8", "replace"))[1:-1].encode())
    return forms


class Soak:
    def __init__(self, opts):
        self.opts = opts
        self.random = random.Random(opts.seed)
        self.failures = []
        self.runs = 0
        self.faulted_runs = 0
        self.keys = key_forms(API_KEY)
        self.tmp = tempfile.mkdtemp(prefix="velkarion-soak-")
        self.home = os.path.join(self.tmp, "home")
        self.work = os.path.join(self.tmp, "project")
        os.makedirs(self.home)
        os.makedirs(self.work)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "LANG": "C.UTF-8",
            "VELKARION_ASSISTANT_MODE": "velkarion",
            "VELKARION_TEST_REQUEST_TIMEOUT_MS": str(opts.limit_ms),
            "VELKARION_TEST_PROBE_TIMEOUT_MS": str(opts.limit_ms),
        }
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                self.env[name] = os.environ[name]
        self.baseline = {}

    def fail(self, what, words, result, extra=""):
        self.failures.append(what)
        if len(self.failures) <= self.opts.show:
            print(f"FAIL: {what}\n  command: velkarion {' '.join(words)}\n  status: {result['status']}"
                  f"\n  stdout: {result['out'][:400]!r}\n  stderr: {result['err'][:600]!r}{extra}", flush=True)

    def expand(self, words):
        return [w.replace("{work}", self.work).replace("{examples}", os.path.join(ROOT, "examples")) for w in words]

    def run_cli(self, words, extra_env=None):
        env = dict(self.env)
        env.update(extra_env or {})
        start = time.monotonic()
        try:
            proc = subprocess.run([self.opts.bin, *words], env=env, cwd=self.work, capture_output=True,
                                  stdin=subprocess.DEVNULL, timeout=self.opts.hang_seconds)
            status = proc.returncode
            out, err = proc.stdout, proc.stderr
            hung = False
        except subprocess.TimeoutExpired as expired:
            status, out, err, hung = None, expired.stdout or b"", expired.stderr or b"", True
        return {"status": status, "out": out.decode("utf-8", "replace"), "err": err.decode("utf-8", "replace"),
                "out_bytes": out, "err_bytes": err, "hung": hung, "seconds": time.monotonic() - start}

    def leftovers(self):
        """Files in the program's folders that should not be there, and the
        JSON files that do not parse."""
        problems = []
        for folder in (os.path.join(self.home, ".velkarion"), os.path.join(self.work, ".velkarion")):
            if not os.path.isdir(folder):
                continue
            for name in os.listdir(folder):
                path = os.path.join(folder, name)
                if name not in KEPT_FILES:
                    problems.append("left behind: " + path)
                elif name.endswith(".json"):
                    try:
                        with open(path, "rb") as f:
                            json.loads(f.read())
                    except ValueError as e:
                        problems.append(f"not JSON: {path}: {e}")
        config = os.path.join(self.home, ".velkarion", "config.json")
        if os.path.exists(config) and stat.S_IMODE(os.stat(config).st_mode) != 0o600:
            problems.append("config.json is not 0600")
        return problems

    def written_files(self):
        """Everything the program wrote that is not the configuration file."""
        for top in (self.work, self.home):
            for folder, _, names in os.walk(top):
                for name in names:
                    path = os.path.join(folder, name)
                    if path != os.path.join(self.home, ".velkarion", "config.json"):
                        yield path

    def check_key(self, words, result):
        printed = result["out_bytes"] + result["err_bytes"]
        for form in self.keys:
            if form in printed:
                return self.fail("API key printed", words, result, f"\n  form: {form!r}")
        for path in self.written_files():
            try:
                with open(path, "rb") as f:
                    data = f.read()
            except OSError:
                continue
            for form in self.keys:
                if form in data:
                    return self.fail("API key written to " + path, words, result)

    def prepare(self, name):
        """A fresh project folder for each run, with the session state the
        command needs: a pending staged action for confirm and reject."""
        shutil.rmtree(os.path.join(self.work, ".velkarion"), ignore_errors=True)
        shutil.rmtree(os.path.join(self.work, "init-target"), ignore_errors=True)

    def one(self, name, words, kind, sim, faults_on, setup=()):
        json_mode = kind is not None and (not faults_on or self.random.random() < 0.5)
        words = self.expand(words) + (["-o", "json"] if json_mode else [])
        extra = {}
        key_source = self.random.choice(["config", "env", "flag"]) if faults_on else "config"
        if key_source == "env":
            extra["VELKARION_API_KEY"] = API_KEY
        elif key_source == "flag":
            words = ["--api-key", API_KEY, *words]
        if faults_on and self.random.random() < 0.15:
            extra["VELKARION_DEBUG"] = "api"

        self.prepare(name)
        self.last = None
        sim.call("POST", "/__sim/reset", {})
        if setup:
            sim.call("POST", "/__sim/faults", {"rate": 0})
            for step in setup:
                made = self.run_cli(self.expand(step))
                if made["status"] != 0:
                    self.fail(f"set-up of {name} failed", step, made)
            sim.call("POST", "/__sim/faults", {"rate": self.opts.rate if faults_on else 0})
        sim.call("DELETE", "/__sim/faults")
        stdin_words = "help\nexit\n" if name == "copilot shell" else None
        result = self.run_cli(words, extra) if stdin_words is None else self.run_shell(words, extra, stdin_words)
        self.last = result
        log = sim.call("GET", "/__sim/faults")["log"]
        faults = [e["fault"] for e in log if e["fault"] != "none"]
        broken = [e for e in log if not e["whole"]]
        self.runs += 1
        self.faulted_runs += 1 if faults else 0
        label = f"{name} [{', '.join(faults) or 'no fault'}]"

        if result["hung"]:
            return self.fail(f"hung past {self.opts.hang_seconds}s: {label}", words, result)
        status = result["status"]
        if status not in (0, 1):
            return self.fail(f"exit status {status}: {label}", words, result)
        err = result["err"]
        for marker in ("AddressSanitizer", "LeakSanitizer", "runtime error:", "UndefinedBehaviorSanitizer"):
            if marker in err:
                return self.fail(f"sanitizer report: {label}", words, result)
        self.check_key(words, result)
        for problem in self.leftovers():
            self.fail(f"{problem}: {label}", words, result)
        if name == "catalog init" and status != 0 and os.path.exists(os.path.join(self.work, "init-target")):
            self.fail(f"failed catalog init left its folder: {label}", words, result)

        traced = "VELKARION_DEBUG" in extra
        if traced:
            err = "".join(line for line in err.splitlines(True) if not line.startswith("velkarion: "))
        if status == 0 and err != "":
            return self.fail(f"success with something on stderr: {label}", words, result)
        if status == 1 and not err.startswith("Error: "):
            return self.fail(f"failure without an error message: {label}", words, result)

        if status == 0 and broken and name not in TOLERANT:
            return self.fail(f"success though an answer never arrived whole: {label}", words, result)
        if not faults and (name, tuple(words)) in self.baseline and self.baseline[(name, tuple(words))] != status:
            return self.fail(f"exit {status} without a fault (fault-free: {self.baseline[(name, tuple(words))]}):"
                             f" {label}", words, result)
        if status == 0 and json_mode:
            if kind == RAW:
                api = [e for e in log if e["target"] != "/"]
                if not api or result["out_bytes"] != delivered_body(api[-1]) + b"\n":
                    return self.fail(f"JSON output is not the body delivered: {label}", words, result)
            elif kind == COMPUTED:
                try:
                    json.loads(result["out"])
                except ValueError:
                    return self.fail(f"JSON output does not parse: {label}", words, result)
        return status

    def run_shell(self, words, extra, text):
        env = dict(self.env)
        env.update(extra)
        try:
            proc = subprocess.run([self.opts.bin, *words], env=env, cwd=self.work, capture_output=True,
                                  input=text.encode(), timeout=self.opts.hang_seconds)
            return {"status": proc.returncode, "out": proc.stdout.decode("utf-8", "replace"),
                    "err": proc.stderr.decode("utf-8", "replace"), "out_bytes": proc.stdout,
                    "err_bytes": proc.stderr, "hung": False, "seconds": 0}
        except subprocess.TimeoutExpired as expired:
            return {"status": None, "out": "", "err": "", "out_bytes": expired.stdout or b"",
                    "err_bytes": expired.stderr or b"", "hung": True, "seconds": 0}

    def main(self):
        opts = self.opts
        tree = leaf_commands(opts.bin, self.env)
        missing = [c for c in tree if c not in CASES]
        unknown = [c for c in CASES if c not in tree]
        if missing or unknown:
            print("soak: the command table does not match the tree; missing: " + ", ".join(missing) +
                  "; not in the tree: " + ", ".join(unknown), file=sys.stderr)
            return 2

        sim = Simulator(opts.sim, ["--api-key", API_KEY, "--faults", "0", "--fault-seed", str(opts.seed),
                                   "--fault-delay-ms", str(opts.limit_ms + 1000)])
        try:
            self.env["VELKARION_ENDPOINT"] = sim.url
            setup = self.run_cli(["config", "set", "api-key", API_KEY])
            if setup["status"] != 0:
                print("soak: config set failed: " + setup["err"], file=sys.stderr)
                return 2
            cases = [(name, c[0], c[1], c[2] if len(c) > 2 else ()) for name in tree for c in CASES[name]]

            # Without faults every case must succeed: the arguments fit the seed.
            for name, words, kind, setup in cases:
                status = self.one(name, words, kind, sim, faults_on=False, setup=setup)
                self.baseline[(name, tuple(self.expand(words)))] = status
                self.baseline[(name, tuple(self.expand(words) + ["-o", "json"]))] = status
                if status != 0:
                    self.fail(f"fails without faults: {name}", words, self.last)
            baseline_runs = self.runs
            self.runs = 0
            self.faulted_runs = 0

            settings = {"rate": opts.rate, "seed": opts.seed}
            if opts.kinds:
                settings["kinds"] = opts.kinds.split(",")
            sim.call("POST", "/__sim/faults", settings)
            deadline = time.monotonic() + opts.seconds
            rounds = 0
            # The limits end the soak once every case has run min_rounds times.
            def done():
                return rounds >= opts.min_rounds and (self.runs >= opts.runs or time.monotonic() >= deadline)
            while not done():
                order = list(cases)
                self.random.shuffle(order)
                for name, words, kind, setup in order:
                    if done():
                        break
                    self.one(name, words, kind, sim, faults_on=True, setup=setup)
                else:
                    rounds += 1
            stats = sim.call("GET", "/__sim/faults?log=false")
        finally:
            sim.stop()
            shutil.rmtree(self.tmp, ignore_errors=True)

        injected = {k: v for k, v in stats["injected"].items() if v}
        summary = {
            "commands": len(tree),
            "cases": len(cases),
            "fault_free_runs": baseline_runs,
            "runs": self.runs,
            "complete_rounds": rounds,
            "runs_with_faults": self.faulted_runs,
            "requests": stats["requests"],
            "faults_injected": stats["injected_total"],
            "faults_by_kind": injected,
            "failures": len(self.failures),
            "rate": opts.rate,
            "seed": opts.seed,
            "request_limit_ms": opts.limit_ms,
        }
        print(json.dumps(summary, indent=2))
        if opts.report:
            with open(opts.report, "w") as f:
                json.dump(summary, f, indent=2)
        if self.failures:
            return 1
        if rounds < opts.min_rounds:
            print(f"soak: only {rounds} complete rounds over the commands (at least {opts.min_rounds} wanted)",
                  file=sys.stderr)
            return 1
        return 0


def parse():
    p = argparse.ArgumentParser(prog="soak.sh")
    p.add_argument("--runs", type=int, default=1000, help="stop after this many runs with faults (default 1000)")
    p.add_argument("--seconds", type=float, default=60, help="stop after this many seconds (default 60)")
    p.add_argument("--bin", default=os.path.join(ROOT, "build", "velkarion"))
    p.add_argument("--sim", default=None, help="velkarion-sim (default: next to --bin)")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--rate", type=float, default=0.3, help="probability of a fault per answer (default 0.3)")
    p.add_argument("--limit-ms", type=int, default=3000, help="the program's request limit during the soak")
    p.add_argument("--hang-seconds", type=float, default=30, help="a run taking longer has hung")
    p.add_argument("--kinds", help="comma-separated fault kinds to inject (default all)")
    p.add_argument("--min-rounds", type=int, default=1, help="fail unless every command ran this many times")
    p.add_argument("--report", help="also write the figures to this JSON file")
    p.add_argument("--show", type=int, default=20, help="print the first N failures in full")
    opts = p.parse_args()
    opts.bin = os.path.abspath(opts.bin)
    opts.sim = os.path.abspath(opts.sim or os.path.join(os.path.dirname(opts.bin), "velkarion-sim"))
    return opts


if __name__ == "__main__":
    signal.signal(signal.SIGINT, signal.default_int_handler)
    sys.exit(Soak(parse()).main())
