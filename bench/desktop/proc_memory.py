"""What a process tree holds in memory, page by page from /proc, as if no other process on the
machine mapped the same files: PSS (shared pages split between the processes that map them)
and USS (pages no other process maps), by process and by kind of mapping."""
import array
import collections
import os
import re


def children_map():
    kids = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat.rsplit(")", 1)[1].split()[1])
        kids.setdefault(ppid, []).append(int(name))
    return kids


def tree(pid):
    """The process and all its descendants."""
    kids, out, todo = children_map(), [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(kids.get(p, []))
    return out


def name_of(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return os.path.basename(f.read().split(b"\0")[0].decode(errors="replace"))
    except OSError:
        return "?"


def kind_of(mapping):
    if mapping.startswith(("/memfd:", "/dev/shm", "/SYSV")) or "(deleted)" in mapping:
        return "shared buffers"
    if re.search(r"\.so(\.|$)", mapping):
        return "library " + os.path.basename(mapping).split(".so")[0]
    if mapping in ("", "[heap]", "[anon]") or mapping.startswith("[anon:"):
        return "heap and anonymous"
    return "other"


PAGE = os.sysconf("SC_PAGE_SIZE")
PRESENT, PFN_MASK = 1 << 63, (1 << 55) - 1


def _mappings(pid):
    """(start, end, path, shareable, rss kB) of each mapping: shareable is a file's pages or
    shared memory, which other processes may map too; the rest is the process's own."""
    out, current = [], None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            head = line.split(None, 5)
            if re.fullmatch(r"[0-9a-f]+-[0-9a-f]+", head[0]):
                start, end = (int(v, 16) for v in head[0].split("-"))
                path = head[5].strip() if len(head) > 5 else ""
                shareable = "s" in head[1] or (path != "" and not path.startswith("["))
                current = [start, end, path, shareable, 0]
                out.append(current)
            elif head[0] == "Rss:":
                current[4] = int(head[1])
    return out


def _frames(pid, mappings):
    """{physical page frame: kind of mapping} of the shareable mappings' pages in memory."""
    frames = {}
    with open(f"/proc/{pid}/pagemap", "rb") as f:
        for start, end, path, shareable, rss in mappings:
            if not shareable or not rss:
                continue
            f.seek(start // PAGE * 8)
            entries = array.array("Q")
            entries.frombytes(f.read((end - start) // PAGE * 8))
            kind = kind_of(path)
            frames.update((e & PFN_MASK, kind) for e in entries if e & PRESENT)
    return frames


def alone(pids, sharers=()):
    """What pids hold as if only they and sharers mapped any page: a file's page (a library's
    code, say) is split among those of them that map it, whatever else on this machine maps
    it too. {"pss": MB, "uss": MB, "by_process": {name: (PSS, USS)}, "by_mapping": {kind: USS}}.
    Reads the page frames, which takes root."""
    own, frames = {}, {}
    for pid in list(pids) + list(sharers):
        try:
            mappings = _mappings(pid)
            frames[pid] = _frames(pid, mappings)
        except OSError:
            continue
        if pid in pids:
            own[pid] = sum(m[4] for m in mappings if not m[3]) / 1024
    mapped_by = collections.Counter(frame for found in frames.values() for frame in found)
    by_process = collections.defaultdict(lambda: [0.0, 0.0])
    by_mapping = collections.Counter()
    for pid, anonymous in own.items():
        figures = by_process[name_of(pid)]
        figures[0] += anonymous
        figures[1] += anonymous
        by_mapping["heap and anonymous"] += anonymous
        for frame, kind in frames[pid].items():
            figures[0] += PAGE / mapped_by[frame] / 2**20
            if mapped_by[frame] == 1:
                figures[1] += PAGE / 2**20
                by_mapping[kind] += PAGE / 2**20
    return {"pss": sum(f[0] for f in by_process.values()),
            "uss": sum(f[1] for f in by_process.values()),
            "by_process": {name: tuple(f) for name, f in by_process.items()},
            "by_mapping": by_mapping}
