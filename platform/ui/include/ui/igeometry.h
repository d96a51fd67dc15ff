#pragma once
// Points, sizes and rectangles in the window system's coordinates: pixels, measured from
// the lower left corner of the screen (or of the parent window), y growing upwards.

struct IPoint {
  int x = 0;
  int y = 0;
};

struct ISize {
  int width = 0;
  int height = 0;
};

class IRectangle {
 public:
  IRectangle() = default;
  IRectangle(int minX, int minY, int maxX, int maxY)
      : minX_(minX), minY_(minY), maxX_(maxX), maxY_(maxY) {}
  IRectangle(IPoint lowerLeft, IPoint upperRight)
      : IRectangle(lowerLeft.x, lowerLeft.y, upperRight.x, upperRight.y) {}

  IPoint minXMinY() const { return {minX_, minY_}; }
  IPoint maxXMaxY() const { return {maxX_, maxY_}; }
  int minX() const { return minX_; }
  int minY() const { return minY_; }
  int maxX() const { return maxX_; }
  int maxY() const { return maxY_; }
  int width() const { return maxX_ - minX_; }
  int height() const { return maxY_ - minY_; }
  bool isEmpty() const { return width() <= 0 || height() <= 0; }

  bool operator==(const IRectangle& o) const {
    return minX_ == o.minX_ && minY_ == o.minY_ && maxX_ == o.maxX_ && maxY_ == o.maxY_;
  }

 private:
  int minX_ = 0;
  int minY_ = 0;
  int maxX_ = 0;
  int maxY_ = 0;
};
