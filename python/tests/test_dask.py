"""A grid search spread over a Dask cluster by joblib's dask backend gives
what it gives in one process. The cluster is two worker processes on
127.0.0.1."""

import numpy as np
import pytest
from joblib import parallel_backend
from sklearn.model_selection import GridSearchCV

import orvane
from conftest import classes_data

distributed = pytest.importorskip("distributed")


def test_grid_search_on_a_local_cluster_equals_one_process():
    X, y = classes_data(3, per_class=60, separation=0.8)
    grid = {"C": [0.1, 1, 10], "gamma": [0.1, 1.0], "kernel": ["rbf", "poly"]}
    alone = GridSearchCV(orvane.SVC(n_jobs=1), grid, cv=3, n_jobs=1).fit(X, y)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        with distributed.get_task_stream(client) as stream, parallel_backend("dask"):
            spread = GridSearchCV(orvane.SVC(n_jobs=1), grid, cv=3, n_jobs=-1).fit(X, y)
        workers = {task["worker"] for task in stream.data}
    # Both workers trained (and only on the loopback address).
    assert len(workers) == 2 and all(w.startswith("tcp://127.0.0.1:") for w in workers)
    for key in ("mean_test_score", "std_test_score", "rank_test_score"):
        np.testing.assert_array_equal(spread.cv_results_[key], alone.cv_results_[key])
    assert spread.best_params_ == alone.best_params_
    np.testing.assert_array_equal(spread.predict(X), alone.predict(X))
