#!/usr/bin/env python3
"""Checks the layer rule of the source tree: a layer includes only itself and the
layers listed before it in the top CMakeLists.txt, a window-free file (one
outside any ui/ folder) includes no window code, and window-free logic (outside
qt/ and ui/) includes no Qt adapter of qt/. Prints every offending include."""
import os, re, sys

root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..')
top = open(os.path.join(root, 'CMakeLists.txt'), encoding='utf-8').read()
order = [d for d in re.findall(r'^add_subdirectory\((\w+)\)', top, re.M)
         if os.path.exists(os.path.join(root, d, 'CMakeLists.txt')) and d not in ('tools', 'sirmon', 'tests', 'bench')]
rank = {d: i for i, d in enumerate(order)}
include = re.compile(r'^\s*#\s*include\s+"((\w+)/[^"]+)"', re.M)
faults = []
for layer in order:
    for dirpath, _, names in os.walk(os.path.join(root, layer)):
        for name in names:
            if not name.endswith(('.h', '.cpp')):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root)
            windowed = '/ui/' in '/' + rel
            adapter = ('/qt/' in '/' + rel) or windowed
            for target, top_dir in include.findall(open(path, encoding='utf-8', errors='replace').read()):
                if top_dir in rank and rank[top_dir] > rank[layer]:
                    faults.append(f'{rel}: includes {target} of the higher layer {top_dir}')
                if not windowed and top_dir in rank and '/ui/' in '/' + target:
                    faults.append(f'{rel}: window-free code includes window code {target}')
                if not adapter and top_dir in rank and target.startswith(top_dir + '/qt/'):
                    faults.append(f'{rel}: window-free logic includes the Qt adapter {target}')
print('layers, lowest first:', ' '.join(order))
for f in faults:
    print(f)
sys.exit(1 if faults or len(order) < 2 else 0)
