"""Kernels: scikit-learn's names in the engine's terms, the engine's own by
name, composite kernels as structured values or definition texts, and
precomputed Gram matrices."""

import numpy as np
import pytest
import sklearn.svm
from sklearn.metrics.pairwise import rbf_kernel

import orvane
from conftest import classes_data, regression_data


def gram(kind, A, B):
    if kind == "aggregation":
        # A radial kernel on attributes 1-2 plus a dot kernel on 3-6.
        return rbf_kernel(A[:, :2], B[:, :2], gamma=0.5) + A[:, 2:] @ B[:, 2:].T
    if kind == "lintransform":
        return 2 * rbf_kernel(A, B, gamma=0.3) + 0.5
    if kind == "polynomial":
        return (A @ B.T + 1) ** 2
    raise ValueError(kind)


AGGREGATION = {"name": "aggregation", "parts": [
    {"name": "radial", "gamma": 0.5, "range": (1, 2)},
    {"name": "dot", "range": (3, 6)}]}
KERNELS = {
    "aggregation": AGGREGATION,
    "aggregation-text": "type aggregation\nnumber_parts 2\nrange 1 2\nrange 3 6\n"
                        "@part\ntype radial\ngamma 0.5\n@part\ntype dot\n",
    "lintransform": {"name": "lintransform", "a": 2, "b": 0.5,
                     "parts": [{"name": "radial", "gamma": 0.3}]},
    "polynomial": {"name": "polynomial", "degree": 2},
}


@pytest.mark.parametrize("name", KERNELS)
def test_the_engines_kernels_equal_their_gram_matrices(name):
    X, y = classes_data(3)
    train, test = X[::2], X[1::2]
    ours = orvane.SVC(kernel=KERNELS[name], tol=1e-6, C=5).fit(train, y[::2])
    theirs = sklearn.svm.SVC(kernel="precomputed", tol=1e-6, C=5).fit(
        gram(name.split("-")[0], train, train), y[::2])
    np.testing.assert_allclose(ours.decision_function(test),
                               theirs.decision_function(gram(name.split("-")[0], test, train)),
                               atol=1e-4)


@pytest.mark.parametrize("ours, theirs", [
    ("radial", {"kernel": "rbf"}),
    ("neural", {"kernel": "sigmoid", "coef0": -1.0}),
    ("lin_dot", {"kernel": "poly", "degree": 1, "coef0": -1.0}),
    ("anova", None),
])
def test_the_engines_kernels_by_name_take_scikit_learns_parameters(ours, theirs):
    X, y = classes_data(2)
    mine = orvane.SVC(kernel=ours, gamma=0.1, coef0=-1.0, degree=2, tol=1e-6).fit(X, y)
    if theirs is None:
        # anova: (sum_k exp(-gamma (x_k - y_k)^2))^degree
        K = lambda A, B: np.exp(-0.1 * (A[:, None, :] - B[None, :, :]) ** 2).sum(-1) ** 2
        reference = sklearn.svm.SVC(kernel="precomputed", tol=1e-6).fit(K(X, X), y)
        expected = reference.decision_function(K(X, X))
    else:
        reference = sklearn.svm.SVC(gamma=0.1, tol=1e-6, **theirs).fit(X, y)
        expected = reference.decision_function(X)
    np.testing.assert_allclose(mine.decision_function(X), expected, atol=1e-4)


@pytest.mark.parametrize("degree, coef0", [(0, 1.0), (1, 0.5), (2, 0.0), (3, 0.0), (4, 2.0)])
def test_poly_is_scikit_learns_for_any_degree_and_coef0(degree, coef0):
    # (coef0 >= 0: a negative one makes the matrix indefinite for odd
    # degrees, and the optimum need not be unique.)
    X, y = classes_data(3)
    params = dict(kernel="poly", degree=degree, gamma=0.7, coef0=coef0, tol=1e-6,
                  decision_function_shape="ovo")
    ours = orvane.SVC(**params).fit(X, y)
    theirs = sklearn.svm.SVC(**params).fit(X, y)
    np.testing.assert_allclose(ours.decision_function(X), theirs.decision_function(X), atol=1e-4)


@pytest.mark.parametrize("name", ["SVC", "NuSVC", "SVR", "NuSVR", "OneClassSVM"])
def test_precomputed_gram_matrices_as_scikit_learn(name):
    if name in ("SVC", "NuSVC"):
        X, y = classes_data(3)
    else:
        X, y = regression_data()
    y = None if name == "OneClassSVM" else y
    train, test = np.arange(0, len(X), 2), np.arange(1, len(X), 2)
    K = rbf_kernel(X, X, gamma=0.8)
    fit_y = None if y is None else y[train]
    ours = getattr(orvane, name)(kernel="precomputed", tol=1e-6).fit(K[np.ix_(train, train)], fit_y)
    theirs = getattr(sklearn.svm, name)(kernel="precomputed", tol=1e-6).fit(
        K[np.ix_(train, train)], fit_y)
    method = "predict" if name in ("SVR", "NuSVR") else "decision_function"
    mine = getattr(ours, method)(K[np.ix_(test, train)])
    reference = getattr(theirs, method)(K[np.ix_(test, train)])
    np.testing.assert_allclose(mine, reference, atol=1e-4 * max(1, np.abs(reference).max()))
    np.testing.assert_array_equal(ours.support_, theirs.support_)
    assert ours.support_vectors_.shape == theirs.support_vectors_.shape
    with pytest.raises(ValueError, match="square"):
        getattr(orvane, name)(kernel="precomputed").fit(K[:, :10], y)
    with pytest.raises(ValueError, match="features"):
        getattr(ours, method)(K[np.ix_(test, train[:10])])


@pytest.mark.parametrize("kernel, message", [
    ("gaussian", "Unknown kernel"),
    ({"name": "aggregation", "parts": [{"name": "dot"}]}, "range"),
    ({"name": "radial", "gamma": "wide"}, "must be a number"),
    (lambda A, B: A @ B.T, "callable kernel is not supported"),
    ({"name": "fourier"}, "kernel"),
])
def test_a_kernel_that_cannot_be_used_says_why(kernel, message):
    X, y = classes_data(2)
    with pytest.raises(ValueError, match=message):
        orvane.SVC(kernel=kernel).fit(X, y)
