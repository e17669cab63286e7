"""Our estimators against scikit-learn's on the same data: a table of
classes (2, 3, 10), layouts (dense, CSR), kernels, C and class weights.
At tol 1e-6 both solvers reach the optimum, and the decision values agree
within 1e-4; at the default 1e-3 their predictions agree on at least
99.5 % of the examples.

The problems are well posed: separated classes, and a sigmoid kernel whose
parameters keep its matrix close to positive definite. Where the optimum is
not unique (an indefinite sigmoid matrix makes the problem non-convex; at a
small C a machine whose every multiplier rests at a bound, with balanced
weights, has a whole interval of optimal thresholds) the two solvers may
stop at different optima, each as good as the other."""

import itertools

import numpy as np
import pytest
import scipy.sparse as sp
import sklearn.svm

import orvane
from conftest import classes_data, regression_data

KERNELS = {
    "linear": {},
    "rbf": {"gamma": "scale"},
    "poly": {"degree": 3, "gamma": 0.5, "coef0": 1.0},
    "sigmoid": {"gamma": 0.1, "coef0": -1.0},
}


def classifier_cases():
    for k, kernel, C, layout in itertools.product((2, 3, 10), KERNELS, (0.1, 1, 100),
                                                  ("dense", "csr")):
        yield k, kernel, C, layout, None
    for k, kernel in itertools.product((2, 3, 10), KERNELS):
        yield k, kernel, 1, "dense", "first 3, last 0.5"
    for k, C in itertools.product((2, 3, 10), (1, 100)):
        yield k, "rbf", C, "csr", "balanced"


def case_id(case):
    return "-".join(str(part) for part in case if part is not None).replace(" ", "")


def class_weight_of(name, y):
    if name == "first 3, last 0.5":
        classes = np.unique(y)
        return {classes[0]: 3.0, classes[-1]: 0.5}
    return name


def layout_of(X, layout):
    return sp.csr_matrix(X) if layout == "csr" else X


def fitted(estimator_class, reference_class, X, y, **params):
    return estimator_class(**params).fit(X, y), reference_class(**params).fit(X, y)


@pytest.mark.parametrize("case", list(classifier_cases()), ids=case_id)
def test_svc_as_scikit_learn(case):
    k, kernel, C, layout, weights = case
    X, y = classes_data(k)
    if weights == "balanced":
        # Unequal classes, so that the weights differ.
        keep = np.flatnonzero((y != 0) | (np.arange(len(y)) % 3 == 0))
        X, y = X[keep], y[keep]
    X = layout_of(X, layout)
    params = dict(KERNELS[kernel], kernel=kernel, C=C, class_weight=class_weight_of(weights, y),
                  decision_function_shape="ovo")
    ours, theirs = fitted(orvane.SVC, sklearn.svm.SVC, X, y, tol=1e-6, **params)
    np.testing.assert_allclose(ours.decision_function(X), theirs.decision_function(X),
                               rtol=0, atol=1e-4)
    np.testing.assert_allclose(ours.intercept_, theirs.intercept_, rtol=0, atol=1e-4)
    assert ours.dual_coef_.shape[0] == theirs.dual_coef_.shape[0] == k - 1
    np.testing.assert_array_equal(ours.classes_, theirs.classes_)
    np.testing.assert_array_equal(ours.class_weight_, theirs.class_weight_)
    ours, theirs = fitted(orvane.SVC, sklearn.svm.SVC, X, y, **params)
    assert np.mean(ours.predict(X) == theirs.predict(X)) >= 0.995


def other_cases():
    for kernel, layout in itertools.product(KERNELS, ("dense", "csr")):
        # nu-classification of these classes with a linear or sigmoid kernel
        # has optima that are not unique (a rank-6 matrix; an indefinite one).
        if kernel in ("rbf", "poly"):
            yield "NuSVC", kernel, layout, {"nu": 0.3}
        yield "SVR", kernel, layout, {"C": 3.0, "epsilon": 0.05}
        yield "NuSVR", kernel, layout, {"C": 3.0, "nu": 0.4}
        yield "OneClassSVM", kernel, layout, {"nu": 0.2}
    for nu in (0.05, 0.5, 0.9):
        yield "OneClassSVM", "rbf", "dense", {"nu": nu}
        yield "NuSVR", "rbf", "dense", {"nu": nu, "C": 0.5}
    yield "NuSVC", "rbf", "csr", {"nu": 0.1}
    yield "NuSVC", "linear", "dense", {"nu": 0.5}
    yield "SVR", "rbf", "csr", {"C": 100.0, "epsilon": 0.2}


@pytest.mark.parametrize("case", list(other_cases()),
                         ids=lambda c: "-".join([c[0], c[1], c[2]] + ["%s%s" % kv for kv in c[3].items()]))
def test_the_other_estimators_as_scikit_learn(case):
    name, kernel, layout, task_params = case
    if name == "NuSVC":
        X, y = classes_data(3)
    else:
        X, y = regression_data()
    X = layout_of(X, layout)
    target = None if name == "OneClassSVM" else y
    params = dict(KERNELS[kernel], kernel=kernel, **task_params)
    ours = getattr(orvane, name)(tol=1e-6, **params).fit(X, target)
    theirs = getattr(sklearn.svm, name)(tol=1e-6, **params).fit(X, target)
    if name == "NuSVC":
        ours.set_params(decision_function_shape="ovo")
        theirs.set_params(decision_function_shape="ovo")
    values = "predict" if name in ("SVR", "NuSVR") else "decision_function"
    mine, reference = getattr(ours, values)(X), getattr(theirs, values)(X)
    scale = max(1.0, np.abs(reference).max())
    np.testing.assert_allclose(mine, reference, rtol=0, atol=1e-4 * scale)
    np.testing.assert_allclose(ours.intercept_, theirs.intercept_, rtol=0, atol=1e-4 * scale)
    np.testing.assert_allclose(np.abs(ours.dual_coef_).sum(), np.abs(theirs.dual_coef_).sum(),
                               rtol=1e-4)
    if name == "OneClassSVM":
        np.testing.assert_allclose(ours.score_samples(X), theirs.score_samples(X), rtol=0,
                                   atol=1e-4 * scale)
        # The free support vectors lie on the boundary (value 0): their
        # side is a matter of rounding; every other example's must agree.
        clear = np.abs(reference) > 1e-3 * scale
        np.testing.assert_array_equal(ours.predict(X)[clear], theirs.predict(X)[clear])
    else:
        np.testing.assert_allclose(ours.predict(X), theirs.predict(X), rtol=0, atol=1e-4 * scale)


@pytest.mark.parametrize("k", [3, 10])
@pytest.mark.parametrize("break_ties", [False, True])
def test_one_vs_rest_values_and_ties_as_scikit_learn(k, break_ties):
    X, y = classes_data(k, separation=0.7, seed=3)
    ours = orvane.SVC(tol=1e-6, break_ties=break_ties).fit(X, y)
    theirs = sklearn.svm.SVC(tol=1e-6, break_ties=break_ties).fit(X, y)
    np.testing.assert_allclose(ours.decision_function(X), theirs.decision_function(X),
                               rtol=0, atol=1e-4)
    np.testing.assert_array_equal(ours.predict(X), theirs.predict(X))


def test_labels_of_any_kind_keep_their_order():
    X, y = classes_data(3)
    names = np.array(["pear", "apple", "fig"])[y]
    ours = orvane.SVC(tol=1e-6).fit(X, names)
    theirs = sklearn.svm.SVC(tol=1e-6).fit(X, names)
    np.testing.assert_array_equal(ours.classes_, ["apple", "fig", "pear"])
    np.testing.assert_array_equal(ours.predict(X), theirs.predict(X))
    np.testing.assert_array_equal(ours.support_, theirs.support_)
    np.testing.assert_array_equal(ours.n_support_, theirs.n_support_)
    np.testing.assert_allclose(ours.dual_coef_, theirs.dual_coef_, atol=1e-4)
    # Labels 10 and 20 train as the numbers they are.
    ours = orvane.SVC().fit(X[y < 2], np.where(y[y < 2] == 0, 20, 10))
    np.testing.assert_array_equal(ours.classes_, [10, 20])
    assert (ours.decision_function(X[y < 2]) > 0).sum() == (ours.predict(X[y < 2]) == 20).sum()


def test_linear_weights_as_scikit_learn():
    for k in (2, 3):
        X, y = classes_data(k)
        ours = orvane.SVC(kernel="linear", tol=1e-6).fit(X, y)
        theirs = sklearn.svm.SVC(kernel="linear", tol=1e-6).fit(X, y)
        np.testing.assert_allclose(ours.coef_, theirs.coef_, atol=1e-4)
    with pytest.raises(AttributeError):
        orvane.SVC().fit(X, y).coef_


def test_the_fitted_layout_as_scikit_learn():
    X, y = classes_data(4, seed=5)
    ours = orvane.SVC(tol=1e-6, C=10).fit(X, y)
    theirs = sklearn.svm.SVC(tol=1e-6, C=10).fit(X, y)
    np.testing.assert_array_equal(ours.support_, theirs.support_)
    np.testing.assert_array_equal(ours.n_support_, theirs.n_support_)
    np.testing.assert_array_equal(ours.support_vectors_, theirs.support_vectors_)
    np.testing.assert_allclose(ours.dual_coef_, theirs.dual_coef_, atol=1e-4)
    assert ours.n_iter_.shape == theirs.n_iter_.shape == (6,)
    assert ours.n_features_in_ == 6 and ours.shape_fit_ == theirs.shape_fit_
