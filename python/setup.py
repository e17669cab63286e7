"""Builds orvane._brindle: the binding (src/_brindle.cpp) and the engine's
sources (../engine/AREA/*.cpp) in one extension, with
the flags of the CMake Release build. The engine's version header is
generated from engine/version.h.in with the version of CMakeLists.txt's
project(), as CMake's configure_file does."""

import os
import re
import sys
from pathlib import Path

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
ENGINE = ROOT / "engine"

if not (ENGINE / "include" / "brindle" / "brindle.h").is_file():
    sys.exit(
        "orvane: the engine's sources are not beside this folder (expected %s); "
        "build the package from a checkout of the whole repository" % ENGINE
    )


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    found = re.search(r"project\(\s*\w+\s+VERSION\s+([0-9][0-9.]*)", text)
    if not found:
        sys.exit("orvane: no project(... VERSION ...) in CMakeLists.txt")
    return found.group(1)


VERSION = project_version()

# Files that CMake builds with options of their own (CMakeLists.txt): the
# radial kernel's exponential is kept branch-free by -fno-trapping-math.
PER_FILE_OPTIONS = {"kernel_elementary.cpp": ["-fno-trapping-math"]}


class build_engine(build_ext):
    def build_extensions(self):
        generated = Path(self.build_temp).resolve() / "generated"
        header = generated / "engine" / "version.h"
        header.parent.mkdir(parents=True, exist_ok=True)
        text = (ENGINE / "version.h.in").read_text().replace("@PROJECT_VERSION@", VERSION)
        if not header.exists() or header.read_text() != text:
            header.write_text(text)
        for ext in self.extensions:
            ext.include_dirs.append(str(generated))
        compile_one = self.compiler._compile

        def _compile(obj, src, ext, cc_args, extra_postargs, pp_opts):
            extra = PER_FILE_OPTIONS.get(os.path.basename(src), [])
            return compile_one(obj, src, ext, cc_args, list(extra_postargs) + extra, pp_opts)

        self.compiler._compile = _compile
        super().build_extensions()


# setuptools takes sources relative to this folder only.
def relative(paths):
    return sorted(os.path.relpath(p, HERE) for p in paths)


sources = ["src/_brindle.cpp"]
sources += relative(ENGINE.glob("*/*.cpp"))

extension = Pybind11Extension(
    "orvane._brindle",
    sources,
    include_dirs=[str(ROOT), str(ENGINE / "include")],
    cxx_std=17,
    extra_compile_args=["-O3", "-DNDEBUG"],
    # A changed header rebuilds the extension (setuptools compares the
    # sources and these with the built library).
    depends=relative(ENGINE.rglob("*.h")) + relative(ENGINE.rglob("*.h.in")),
)

# ORVANE_BUILD_JOBS compiles that many files at once (default: every core).
ParallelCompile("ORVANE_BUILD_JOBS", default=0).install()

setup(
    version=VERSION,
    ext_modules=[extension],
    cmdclass={"build_ext": build_engine},
    zip_safe=False,
)
