#pragma once
// The perimeter of a set of pixels as the leaves measure it: each border
// pixel (a pixel of the set with a 4-neighbour outside it) gets the code
// 1 + 2 x (border 4-neighbours) + 10 x (border diagonal neighbours); codes 5,
// 7, 15, 17, 25 and 27 weigh 1, codes 21 and 33 weigh sqrt 2, codes 13 and 23
// weigh (1 + sqrt 2) / 2, every other code 0. Rows are bit rows, bit k % 64
// of word k / 64 for column k.

#include <cstdint>

namespace vrn {

// The border pixels of a perimeter by weight.
struct BorderWeights {
  int64_t straight = 0, diagonal = 0, corner = 0;  // of weight 1, sqrt 2, (1 + sqrt 2) / 2
  double Perimeter() const;
  void Add(const BorderWeights& other) {
    straight += other.straight;
    diagonal += other.diagonal;
    corner += other.corner;
  }
};

// The border bits of `here` from the set's bits of it and of the rows on
// either side (none: a row outside the set), `words` words a row.
void BorderBits(const uint64_t* before, const uint64_t* here, const uint64_t* after, int words, uint64_t* border);

// Adds the weights of the border pixels of columns from..to of the row whose
// border bits are `here`, between the border rows `before` and `after` (all
// three given: a row outside the set is one of zeros), of `width` columns.
void AddBorderWeights(const uint64_t* before, const uint64_t* here, const uint64_t* after, int from, int to,
                      int width, BorderWeights& weights);

}  // namespace vrn
