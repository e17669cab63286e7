"""fit releases the GIL: trainings on several Python threads run at once and
give the models they give one after another."""

import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import scipy.sparse as sp
from sklearn.base import clone

import orvane
from conftest import classes_data, regression_data


def jobs():
    X3, y3 = classes_data(3)
    X10, y10 = classes_data(10, seed=4)
    Xr, yr = regression_data()
    return [
        (orvane.SVC(C=10), X3, y3),
        (orvane.NuSVC(nu=0.2, kernel="poly", gamma=0.5, coef0=1.0), X3, y3),
        (orvane.SVR(C=3, epsilon=0.05), Xr, yr),
        (orvane.SVC(kernel="linear", class_weight="balanced"), sp.csr_matrix(X10), y10),
        (orvane.OneClassSVM(nu=0.3), Xr, None),
        (orvane.NuSVR(nu=0.4, kernel="sigmoid", gamma=0.1, coef0=-1.0), Xr, yr),
    ]


def test_four_threads_at_once_fit_as_one_after_another():
    work = jobs() * 2
    alone = [clone(e).fit(X, y) for e, X, y in work]
    with ThreadPoolExecutor(4) as pool:
        together = list(pool.map(lambda job: clone(job[0]).fit(job[1], job[2]), work))
    for a, b, (e, X, y) in zip(alone, together, work):
        assert a._model_text == b._model_text
        values = "predict" if isinstance(e, (orvane.SVR, orvane.NuSVR)) else "decision_function"
        np.testing.assert_array_equal(getattr(a, values)(X), getattr(b, values)(X))
        np.testing.assert_array_equal(a.dual_coef_, b.dual_coef_)
        np.testing.assert_array_equal(a.support_, b.support_)


def test_fit_lets_other_threads_run():
    rng = np.random.RandomState(0)
    X = rng.randn(3000, 5)
    y = (X[:, 0] * X[:, 1] + 0.5 * rng.randn(3000) > 0).astype(int)
    estimator = orvane.SVC(C=100, gamma=0.5, n_jobs=1)
    worker = threading.Thread(target=estimator.fit, args=(X, y))
    worker.start()
    turns = 0
    while worker.is_alive():
        turns += 1
    worker.join()
    # A fit that held the GIL would leave this thread a handful of turns.
    assert turns > 10000
    assert estimator.score(X, y) > 0.8
