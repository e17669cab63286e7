"""scikit-learn's own estimator checks, on all five estimators; and a fault
planted in an estimator that the checks must catch."""

import numpy as np
import pytest
from sklearn.utils.estimator_checks import check_estimator, parametrize_with_checks

import orvane

ESTIMATORS = [orvane.SVC(), orvane.NuSVC(), orvane.SVR(), orvane.NuSVR(), orvane.OneClassSVM()]


@parametrize_with_checks(ESTIMATORS)
def test_scikit_learn_check(estimator, check):
    check(estimator)


class ChangesItsC(orvane.SVC):
    """Fits with a C it writes into its own parameters: a parameter set by
    the user must never change in fit."""

    def fit(self, X, y):
        self.C = float(self.C) * 2
        return super().fit(X, y)


class PredictsAnotherClass(orvane.SVC):
    """Predicts the class after the right one."""

    def predict(self, X):
        predicted = super().predict(X)
        index = np.searchsorted(self.classes_, predicted)
        return self.classes_[(index + 1) % len(self.classes_)]


@pytest.mark.parametrize("faulty", [ChangesItsC(), PredictsAnotherClass()],
                         ids=lambda e: type(e).__name__)
def test_the_checks_catch_a_planted_fault(faulty):
    with pytest.raises(AssertionError):
        check_estimator(faulty)
