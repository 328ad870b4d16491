#!/usr/bin/env python3
"""Checks that the build itself keeps the layers apart: each layer library's compiler
command reaches the headers of the layers that library uses and of no other. For each
library it preprocesses one header of every layer with the library's own command from
compile_commands.json; a header of a layer it does not use must be missing there.

The table below is the layering the README draws, written down independently of the
CMake files it checks."""
import concurrent.futures, json, os, re, shlex, subprocess, sys, tempfile

build = sys.argv[1]
root = sys.argv[2]

# Library: the layers whose headers it may include (its own included).
USES = {
    'Kelvo': {'link'},
    'core_nowin': {'core'},
    'core': {'core'},
    'forms': {'forms', 'core'},
    'recorder_nowin': {'recorder', 'core', 'link'},
    'recorder_qt': {'recorder', 'core'},
    'recorder': {'recorder', 'core'},
    'viewer_nowin': {'viewer', 'recorder', 'core'},
    'viewer': {'viewer', 'recorder', 'core'},
    'stress_nowin': {'stress', 'viewer', 'recorder', 'core'},
    'stress_qt': {'stress', 'recorder', 'core'},
    'stress': {'stress', 'viewer', 'recorder', 'core'},
    'archive_nowin': {'archive', 'core'},
    'exchange_nowin': {'exchange', 'viewer', 'recorder', 'core'},
    'update_nowin': {'update', 'core'},
    'mainwin_nowin': {'mainwin', 'stress', 'viewer', 'recorder', 'core'},
    'mainwin': {'mainwin', 'forms', 'stress', 'viewer', 'recorder', 'archive', 'exchange', 'update', 'core'},
}
LAYERS = ['link', 'core', 'forms', 'recorder', 'viewer', 'stress', 'archive', 'exchange', 'update', 'mainwin']


def probe_header(layer):
    """One header of the layer, window-free where the layer has one."""
    top = sorted(n for n in os.listdir(os.path.join(root, layer)) if n.endswith('.h'))
    if top:
        return f'{layer}/{top[0]}'
    ui = sorted(n for n in os.listdir(os.path.join(root, layer, 'ui')) if n.endswith('.h'))
    return f'{layer}/ui/{ui[0]}'


def command_of(entries, target):
    marker = re.compile(r'(^|/)CMakeFiles/' + re.escape(target) + r'\.dir/')
    for e in entries:
        args = shlex.split(e['command']) if 'command' in e else list(e['arguments'])
        if '-o' in args and marker.search(args[args.index('-o') + 1]):
            return e['directory'], args
    return None, None


def preprocess(directory, args, header, tmp):
    probe = os.path.join(tmp, header.replace('/', '_') + '.cpp')
    out, skip = [], False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ('-o', '-c', '-MF', '-MT', '-include'):
            skip = True
            continue
        if a in ('-MD', '-Winvalid-pch') or a.endswith(('.cpp', '.c')):
            continue
        out.append(a)
    r = subprocess.run(out + ['-E', '-o', os.devnull, probe], cwd=directory,
                       capture_output=True, text=True, timeout=120)
    return r.returncode, r.stderr


entries = json.load(open(os.path.join(build, 'compile_commands.json')))
headers = {layer: probe_header(layer) for layer in LAYERS}
faults = []
checked = 0
with tempfile.TemporaryDirectory() as tmp, concurrent.futures.ThreadPoolExecutor(4) as pool:
    for header in headers.values():
        with open(os.path.join(tmp, header.replace('/', '_') + '.cpp'), 'w') as f:
            f.write(f'#include "{header}"\n')
    runs = []
    for target, uses in USES.items():
        directory, args = command_of(entries, target)
        if args is None:
            faults.append(f'{target}: no compiler command in compile_commands.json')
            continue
        for layer in LAYERS:
            runs.append((target, layer, pool.submit(preprocess, directory, args, headers[layer], tmp)))
    for target, layer, run in runs:
        rc, err = run.result()
        checked += 1
        if layer in USES[target] and rc != 0:
            faults.append(f'{target} cannot include {headers[layer]} of a layer it uses:\n{err[:600]}')
        elif layer not in USES[target] and (rc == 0 or f'{headers[layer]}: No such file' not in err):
            faults.append(f'{target} reaches {headers[layer]} of the layer {layer}, which it does not use'
                          + (f':\n{err[:600]}' if rc else ''))
print(f'{checked} includes checked')
for f in faults:
    print(f)
sys.exit(1 if faults or checked == 0 else 0)
