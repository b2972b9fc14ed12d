#!/usr/bin/env python3
"""Checks the CMake library graph: it points one way, and only the
composition root links service implementations.

Input: the `cmake --graphviz` file of a configuration and the list of
composition-root libraries the configuration declares (one name a line;
the build writes it to composition_roots.txt). With --preset, the script
configures that preset itself and reads both from its build folder.

The convention:
- a service implementation is a target whose name ends in `_srv`
  (storage_srv, power_srv); its client is the target without the suffix;
- a composition-root library is one declared with vorn_composition_root()
  in CMake (the service table, the device's main, test support that starts
  services); executables are part of the composition root too;
- libraries are every target that is not an executable; external and
  link-group nodes the graph shows for imported targets are left out.

It fails on
- any cycle among libraries (a target's edge to itself, from its own
  post-build step, is not one);
- any library that links a service implementation or a composition-root
  library, unless it is a composition-root library itself.
"""
import argparse
import os
import re
import subprocess
import sys

NODE = re.compile(r'^\s*"(node\d+)" \[ label = "((?:[^"\\]|\\.)*)", shape = (\w+) \];')
EDGE = re.compile(r'^\s*"(node\d+)" -> "(node\d+)"')
EXECUTABLE = "egg"
LEFT_OUT = {"septagon", "box"}  # external or unknown targets, custom targets


def read_graph(dot_path):
    """Library names, executable names and the edges (from, to) by name."""
    names, shapes, edges = {}, {}, []
    with open(dot_path) as dot:
        for line in dot:
            node = NODE.match(line)
            if node:
                names[node.group(1)] = node.group(2)
                shapes[node.group(1)] = node.group(3)
                continue
            edge = EDGE.match(line)
            if edge:
                edges.append((edge.group(1), edge.group(2)))
    libraries = {names[n] for n in names if shapes[n] not in LEFT_OUT and shapes[n] != EXECUTABLE}
    executables = {names[n] for n in names if shapes[n] == EXECUTABLE}
    named_edges = sorted({(names[a], names[b]) for a, b in edges if a in names and b in names})
    return libraries, executables, named_edges


def library_cycles(libraries, edges):
    """Strongly connected groups of more than one library, each sorted."""
    successors = {name: [] for name in libraries}
    for source, target in edges:
        if source in libraries and target in libraries and source != target:
            successors[source].append(target)
    index, low, on_stack, stack, cycles = {}, {}, set(), [], []

    def visit(start):
        # Tarjan's algorithm, iteratively (deep graphs would exhaust recursion).
        work = [(start, 0)]
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        while work:
            node, position = work[-1]
            if position < len(successors[node]):
                work[-1] = (node, position + 1)
                successor = successors[node][position]
                if successor not in index:
                    index[successor] = low[successor] = len(index)
                    stack.append(successor)
                    on_stack.add(successor)
                    work.append((successor, 0))
                elif successor in on_stack:
                    low[node] = min(low[node], index[successor])
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == node:
                        break
                if len(group) > 1:
                    cycles.append(sorted(group))

    for name in sorted(libraries):
        if name not in index:
            visit(name)
    return sorted(cycles)


def root_links(libraries, edges, roots):
    """(library, target) for each link of a library outside the composition
    root to a service implementation or a composition-root library."""
    return [
        (source, target)
        for source, target in edges
        if source in libraries
        and source not in roots
        and source != target
        and (target.endswith("_srv") or target in roots)
    ]


def check(dot_path, roots_path, label):
    libraries, _, edges = read_graph(dot_path)
    with open(roots_path) as roots_file:
        roots = {line.strip() for line in roots_file if line.strip()}
    problems = []
    for cycle in library_cycles(libraries, edges):
        problems.append(f"{label}: cycle among libraries: {' '.join(cycle)}")
    for source, target in root_links(libraries, edges, roots):
        problems.append(f"{label}: library {source} links {target}, which only the composition root may link")
    return problems


def configure(preset, source_dir):
    """Configures `preset` with a graph file; returns (dot, roots) paths."""
    build_dir = os.path.join(source_dir, "build", preset)
    dot_path = os.path.join(build_dir, "graph", "targets.dot")
    os.makedirs(os.path.dirname(dot_path), exist_ok=True)
    subprocess.run(
        ["cmake", "--preset", preset, f"--graphviz={dot_path}"],
        cwd=source_dir,
        check=True,
        stdout=subprocess.DEVNULL,
    )
    return dot_path, os.path.join(build_dir, "composition_roots.txt")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--preset", action="append", default=[], help="configure this preset and check it")
    parser.add_argument("--dot", help="a graphviz file to check (with --roots)")
    parser.add_argument("--roots", help="the composition-root libraries of --dot, one a line")
    parser.add_argument("--source-dir", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    args = parser.parse_args()
    if bool(args.dot) != bool(args.roots) or not (args.dot or args.preset):
        parser.error("give --preset, or --dot with --roots")

    inputs = [(args.dot, args.roots, args.dot)] if args.dot else []
    for preset in args.preset:
        inputs.append((*configure(preset, os.path.abspath(args.source_dir)), preset))
    problems = []
    for dot_path, roots_path, label in inputs:
        problems += check(dot_path, roots_path, label)
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        return 1
    print(f"library graph: {', '.join(label for _, _, label in inputs)}: no cycle, implementations linked by the composition root only")
    return 0


if __name__ == "__main__":
    sys.exit(main())
