/*
 * Checks that NoDestructor passes on its arguments and skips the destructor, with a type that
 * counts its destructions through a pointer.
 */
#include "base/no_destructor.h"

#include <string>

#include "gtest/gtest.h"

namespace base {
namespace {

struct Counted {
  explicit Counted(int* destroyed, std::string text)
      : destroyed(destroyed), text(std::move(text)) {}
  ~Counted() { ++*destroyed; }
  int* destroyed;
  std::string text;
};

TEST(NoDestructorTest, ConstructsWithTheArgumentsAndNeverDestroys) {
  int destroyed = 0;
  {
    NoDestructor<Counted> held(&destroyed, "value");
    EXPECT_EQ(held->text, "value");
    EXPECT_EQ((*held).text, "value");
    EXPECT_EQ(held.get()->text, "value");
  }
  EXPECT_EQ(destroyed, 0);
  { Counted plain(&destroyed, "plain"); }
  // The plain object shows that the counter works, which gives the zero above its meaning.
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace base
