// Trains and applies a model through Brindle's public header alone:
//   c++ -std=c++17 -I engine/include examples/face_example.cpp <engine libraries>
// (the build makes it as face_example). Two classes of points, labelled 3
// and 8, a radial kernel; it prints the test accuracy, the 5-fold
// cross-validated accuracy and the model's first lines.
#include <brindle/brindle.h>

#include <cmath>
#include <iostream>
#include <vector>

int main() {
  // Two rings: the inner one labelled 3, the outer one 8.
  std::vector<double> x, y;
  for (int i = 0; i < 400; i++) {
    const double angle = 0.1 * i;
    const double radius = i % 2 ? 1.0 : 2.0;
    x.push_back(radius * std::cos(angle) + 0.05 * std::sin(7.0 * i));
    x.push_back(radius * std::sin(angle) + 0.05 * std::cos(5.0 * i));
    y.push_back(i % 2 ? 3 : 8);
  }
  const brindle::dataset train = brindle::dataset::dense(x.data(), 300, 2, y.data());
  const brindle::dataset test = brindle::dataset::dense(x.data() + 600, 100, 2, y.data() + 300);

  brindle::settings s;
  s.C = 10;
  s.kernel.name = "radial";
  s.kernel.parameters = {{"gamma", 1.0}};
  if (const std::string problem = brindle::check(s); !problem.empty()) {
    std::cerr << problem << "\n";
    return 1;
  }
  try {
    const brindle::model m = brindle::train(train, s);
    const std::vector<double> predicted = m.predict(test);
    int right = 0;
    for (int i = 0; i < 100; i++) right += predicted[i] == y[300 + i];
    std::cout << "support vectors: " << m.support_vectors() << "\n";
    std::cout << "test accuracy: " << right << " of 100\n";
    std::cout << "5-fold accuracy: " << brindle::cross_validate(train, s, 5).accuracy << "\n";
    // The model file brindle predict reads.
    const std::string text = m.to_text();
    std::cout << text.substr(0, text.find("format")) << "...\n";
  } catch (const brindle::error& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
