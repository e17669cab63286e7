// What the files of the trainer share and nobody else needs: the value that
// stands for "no bound". Included only by the engine/svm_c*.cpp files.
#ifndef BRINDLE_SVM_C_DETAIL_H
#define BRINDLE_SVM_C_DETAIL_H

namespace svm_detail {
// Bounds that stand for "no bound" in the QP and in the searches.
constexpr double infinity_bound = 1e20;
}  // namespace svm_detail

#endif
