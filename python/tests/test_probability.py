"""Probability outputs (probability=True): one column per class in classes_
order, summing to 1; the test log loss close to scikit-learn's SVC (both
fit Platt sigmoids on 5-fold cross-validated decision values, on folds of
their own); predict unchanged by probability."""

import numpy as np
import pytest
import scipy.sparse as sp
import sklearn.svm
from sklearn.metrics import log_loss

import orvane
from conftest import classes_data


@pytest.mark.parametrize("k,layout", [(2, "dense"), (3, "csr"), (5, "dense")])
def test_probabilities_as_svc_gives_them(k, layout):
    X, y = classes_data(k, per_class=80, separation=0.8, seed=k)
    labels = np.array(["c%d" % c for c in y])  # string labels map to classes_ order
    train, test = slice(0, None, 2), slice(1, None, 2)
    Xt = sp.csr_matrix(X[train]) if layout == "csr" else X[train]
    ours = orvane.SVC(C=1, gamma=1.0, probability=True, random_state=0).fit(Xt, labels[train])
    theirs = sklearn.svm.SVC(C=1, gamma=1.0, probability=True, random_state=0).fit(
        X[train], labels[train])
    p = ours.predict_proba(X[test])
    assert p.shape == (X[test].shape[0], k)
    np.testing.assert_allclose(p.sum(axis=1), 1, atol=1e-9)
    assert list(ours.classes_) == list(theirs.classes_)
    ours_loss = log_loss(labels[test], p, labels=ours.classes_)
    theirs_loss = log_loss(labels[test], theirs.predict_proba(X[test]), labels=theirs.classes_)
    assert ours_loss == pytest.approx(theirs_loss, rel=0.05, abs=0.005)
    # The most probable column and the vote differ near the boundaries, in
    # SVC as here, about as often.
    agree = np.mean(ours.classes_[p.argmax(axis=1)] == ours.predict(X[test]))
    their_agree = np.mean(theirs.classes_[theirs.predict_proba(X[test]).argmax(axis=1)]
                          == theirs.predict(X[test]))
    assert agree >= their_agree - 0.05
    np.testing.assert_allclose(np.exp(ours.predict_log_proba(X[test])), p)


def test_predict_is_unchanged_by_probability():
    X, y = classes_data(3, per_class=60, seed=7)
    plain = orvane.SVC(C=10, gamma=2.0).fit(X, y)
    with_probability = orvane.SVC(C=10, gamma=2.0, probability=True).fit(X, y)
    np.testing.assert_array_equal(plain.predict(X), with_probability.predict(X))
    assert not hasattr(plain, "predict_proba")


def test_probabilities_survive_pickle_and_model_files(tmp_path):
    import pickle
    X, y = classes_data(3, per_class=50, seed=3)
    model = orvane.NuSVC(nu=0.3, gamma=1.0, probability=True).fit(X, y)
    p = model.predict_proba(X)
    np.testing.assert_array_equal(pickle.loads(pickle.dumps(model)).predict_proba(X), p)
    path = tmp_path / "model.txt"
    model.save_model(path)
    assert "#model sigmoid" in path.read_text()
