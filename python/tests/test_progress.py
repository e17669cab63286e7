"""The progress callback, stopping a fit from it, and Ctrl-C: a stopped fit
leaves the estimator as it was."""

import os
import signal
import threading
import time

import numpy as np
import pytest
from sklearn.exceptions import NotFittedError
from sklearn.utils.validation import check_is_fitted

import orvane
from conftest import classes_data


def slow_problem(n=4000):
    """About five seconds of training on one thread at C 1000."""
    rng = np.random.RandomState(0)
    X = rng.randn(n, 5)
    y = (X[:, 0] * X[:, 1] + 0.5 * rng.randn(n) > 0).astype(int)
    return X, y


def test_the_callback_sees_every_machine_of_a_training():
    seen = []
    X, y = classes_data(3, separation=0.8)
    orvane.SVC(C=100, callback=seen.append).fit(X, y)
    assert all(isinstance(p, orvane.Progress) for p in seen)
    assert {p.machine for p in seen} == {0, 1, 2}
    assert {p.machines for p in seen} == {3}
    assert all(0 <= p.iteration <= p.max_iterations for p in seen)


def test_a_callback_that_answers_true_stops_the_fit():
    X, y = slow_problem()
    calls = []

    def stop_soon(progress):
        calls.append(progress)
        return progress.iteration >= 256

    estimator = orvane.SVC(C=1000, gamma=0.5, n_jobs=1, callback=stop_soon)
    started = time.monotonic()
    with pytest.raises(orvane.Cancelled):
        estimator.fit(X, y)
    assert time.monotonic() - started < 2
    assert calls[-1].iteration == 256
    with pytest.raises(NotFittedError):
        check_is_fitted(estimator)


def test_an_exception_in_the_callback_comes_out_of_fit_and_keeps_the_former_model():
    X, y = classes_data(2)
    estimator = orvane.SVC().fit(X, y)
    before = estimator.decision_function(X)

    def fails(progress):
        raise RuntimeError("the callback failed")

    with pytest.raises(RuntimeError, match="the callback failed"):
        estimator.set_params(callback=fails).fit(X[:50], y[:50])
    np.testing.assert_array_equal(estimator.decision_function(X), before)
    assert estimator.n_features_in_ == X.shape[1] and estimator.shape_fit_ == X.shape


@pytest.mark.skipif(threading.current_thread() is not threading.main_thread(),
                    reason="signals reach the main thread only")
def test_ctrl_c_stops_a_fit_cleanly():
    X, y = slow_problem()
    estimator = orvane.SVC(C=1000, gamma=0.5, n_jobs=1)
    timer = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))
    started = time.monotonic()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            estimator.fit(X, y)
    finally:
        timer.cancel()
    assert time.monotonic() - started < 2
    with pytest.raises(NotFittedError):
        check_is_fitted(estimator)
    # The engine is fine afterwards.
    assert orvane.SVC().fit(X[:200], y[:200]).score(X[:200], y[:200]) > 0.5
