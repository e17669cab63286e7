"""Data and helpers shared by the package's tests."""

import os
import shutil
from pathlib import Path

import numpy as np
import pytest
from sklearn.datasets import make_classification

ROOT = Path(__file__).resolve().parents[2]


def classes_data(k, per_class=40, features=6, seed=0, separation=2.0):
    """k well separated classes in [-1, 1], with some attributes exactly 0
    (so that their CSR form is sparse)."""
    X, y = make_classification(per_class * k, features, n_informative=5, n_redundant=0,
                               n_classes=k, n_clusters_per_class=1, class_sep=separation,
                               random_state=seed)
    X = X / np.abs(X).max()
    X[np.abs(X) < 0.15] = 0
    return X, y


def regression_data(n=199, features=5, seed=0):
    """Targets of a smooth function with noise. 199 examples: no nu of two
    decimals makes nu n a whole number, at which a one-class solution may
    rest entirely at its bounds, with many optimal thresholds."""
    rng = np.random.RandomState(seed)
    X = rng.uniform(-1, 1, size=(n, features))
    y = np.sin(3 * X[:, 0]) + X[:, 1] ** 2 + 0.1 * rng.randn(n)
    return X, y


@pytest.fixture(scope="session")
def brindle_binary():
    """The brindle command of a CMake build, or None."""
    for candidate in (os.environ.get("ORVANE_BRINDLE"), ROOT / "build" / "brindle",
                      shutil.which("brindle")):
        if candidate and Path(candidate).is_file() and os.access(candidate, os.X_OK):
            return str(candidate)
    return None
