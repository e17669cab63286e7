"""Pickles and model texts keep a model exactly; `brindle predict` reads a
saved model and gives the labels the estimator gives."""

import os
import pickle
import subprocess

import numpy as np
import pytest
import scipy.sparse as sp

import orvane
from conftest import classes_data, regression_data


def fitted_cases():
    X3, y3 = classes_data(3)
    X2, y2 = classes_data(2, seed=2)
    Xr, yr = regression_data()
    names = np.array(["pear", "apple", "fig"])[y3]
    return {
        "SVC-3": (orvane.SVC(C=10), X3, y3),
        "SVC-2-labels-3-8": (orvane.SVC(kernel="poly", gamma=0.5, coef0=1.0),
                             X2, np.where(y2 == 1, 8, 3)),
        "SVC-names-csr": (orvane.SVC(class_weight="balanced"), sp.csr_matrix(X3), names),
        "NuSVC": (orvane.NuSVC(nu=0.3), X3, y3),
        "SVR": (orvane.SVR(C=3, epsilon=0.05, kernel="sigmoid", gamma=0.1, coef0=-1.0), Xr, yr),
        "NuSVR": (orvane.NuSVR(nu=0.4, C=2), Xr, yr),
        "OneClassSVM": (orvane.OneClassSVM(nu=0.25), Xr, None),
    }


CASES = fitted_cases()


def outputs(estimator, X):
    out = {"predict": estimator.predict(X)}
    for name in ("decision_function", "score_samples"):
        if hasattr(estimator, name):
            out[name] = getattr(estimator, name)(X)
    return out


def assert_same(a, b, X):
    for name, values in outputs(a, X).items():
        np.testing.assert_array_equal(outputs(b, X)[name], values, err_msg=name)
    for name in ("support_", "n_support_", "dual_coef_", "intercept_", "classes_"):
        if hasattr(a, name):
            np.testing.assert_array_equal(getattr(b, name), getattr(a, name), err_msg=name)


@pytest.mark.parametrize("name", CASES)
def test_a_pickle_keeps_the_model_exactly(name):
    estimator, X, y = CASES[name]
    estimator.fit(X, y)
    again = pickle.loads(pickle.dumps(estimator))
    assert again.get_params() == estimator.get_params()
    assert_same(estimator, again, X)
    np.testing.assert_array_equal(again.n_iter_, estimator.n_iter_)


@pytest.mark.parametrize("name", CASES)
def test_a_saved_model_reads_back_as_the_same_model(name, tmp_path):
    estimator, X, y = CASES[name]
    estimator.fit(X, y)
    path = tmp_path / "model.txt"
    estimator.save_model(path)
    loaded = orvane.load_model(path)
    assert type(loaded) is type(estimator)
    assert_same(estimator, loaded, X)
    dense = X.toarray() if sp.issparse(X) else X
    # The support vectors as the text holds them: 16 digits.
    np.testing.assert_allclose(loaded.support_vectors_, dense[estimator.support_], rtol=1e-14)
    assert loaded.n_features_in_ == X.shape[1]
    # Nothing is left beside the file.
    assert os.listdir(tmp_path) == ["model.txt"]


def test_a_model_of_a_precomputed_kernel_pickles_but_is_no_model_text(tmp_path):
    X, y = classes_data(3)
    K = X @ X.T
    estimator = orvane.SVC(kernel="precomputed").fit(K, y)
    again = pickle.loads(pickle.dumps(estimator))
    np.testing.assert_array_equal(again.decision_function(K), estimator.decision_function(K))
    with pytest.raises(ValueError, match="precomputed"):
        estimator.save_model(tmp_path / "model.txt")
    assert not (tmp_path / "model.txt").exists()


def write_libsvm(path, X, y):
    with open(path, "w") as out:
        for row, label in zip(X, y):
            items = " ".join("%d:%r" % (j + 1, v) for j, v in enumerate(row) if v != 0)
            out.write("%s %s\n" % (label, items))


def predictions_file(path):
    values = []
    for line in open(path):
        if line.startswith("#") or not line.strip():
            continue
        values.append(float(line.split()[0]))
    return np.array(values)


@pytest.mark.parametrize("name", ["SVC-3", "SVC-2-labels-3-8", "OneClassSVM", "SVR"])
def test_brindle_predict_gives_the_estimators_predictions(name, tmp_path, brindle_binary):
    if brindle_binary is None:
        pytest.skip("no brindle binary built (ORVANE_BRINDLE, build/brindle or PATH)")
    estimator, X, y = CASES[name]
    estimator.fit(X, y)
    model = tmp_path / "model.txt"
    estimator.save_model(model)
    rng = np.random.RandomState(1)
    test = np.round(rng.uniform(-1, 1, size=(60, X.shape[1])), 6)
    write_libsvm(tmp_path / "test.libsvm", test, np.zeros(len(test)))
    subprocess.run([brindle_binary, "predict", str(model), str(tmp_path / "test.libsvm"),
                    str(tmp_path / "out.txt"), "--quiet"], check=True, cwd=tmp_path,
                   stdout=subprocess.DEVNULL)
    theirs = predictions_file(tmp_path / "out.txt")
    mine = estimator.predict(test)
    if name == "SVR":
        # The prediction file holds six significant digits.
        np.testing.assert_allclose(theirs, mine, rtol=1e-5, atol=1e-9)
    else:
        np.testing.assert_array_equal(theirs, mine)


def test_a_model_of_brindle_learn_loads(tmp_path, brindle_binary):
    if brindle_binary is None:
        pytest.skip("no brindle binary built (ORVANE_BRINDLE, build/brindle or PATH)")
    X, y = classes_data(3)
    write_libsvm(tmp_path / "train.libsvm", X, y)
    subprocess.run([brindle_binary, "learn", "train.libsvm", "--pattern", "-C", "10",
                    "--kernel", "radial", "--gamma", "0.5", "--seed", "1", "--quiet"],
                   check=True, cwd=tmp_path, stdout=subprocess.DEVNULL)
    loaded = orvane.load_model(tmp_path / "train-svm.libsvm")
    ours = orvane.SVC(C=10, gamma=0.5).fit(X, y)
    assert isinstance(loaded, orvane.SVC)
    np.testing.assert_array_equal(loaded.classes_, [0, 1, 2])
    np.testing.assert_array_equal(loaded.predict(X), ours.predict(X))
    # Both at the default tolerance, trained by two callers of the trainer.
    np.testing.assert_allclose(loaded.decision_function(X), ours.decision_function(X), atol=5e-3)
