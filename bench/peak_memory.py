"""Runs a command and prints "wall_s peak_kib" to the file given first: the
wall time and the largest sum of the resident sets of the command and all
its descendants, sampled every 10 ms (shared pages are counted once per
process, as a system monitor shows them).
  peak_memory.py OUT COMMAND..."""
import os
import subprocess
import sys
import time


def children():
    tree = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            tree.setdefault(int(fields[1]), []).append(int(pid))
        except OSError:
            pass
    return tree


def resident_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def tree_kib(root):
    tree = children()
    total, todo = 0, [root]
    while todo:
        pid = todo.pop()
        total += resident_kib(pid)
        todo.extend(tree.get(pid, []))
    return total


def main():
    out, command = sys.argv[1], sys.argv[2:]
    start = time.monotonic()
    process = subprocess.Popen(command)
    peak = 0
    while process.poll() is None:
        peak = max(peak, tree_kib(process.pid))
        time.sleep(0.01)
    wall = time.monotonic() - start
    with open(out, "w") as result:
        result.write(f"{wall:.3f} {peak}\n")
    sys.exit(process.returncode)


if __name__ == "__main__":
    main()
