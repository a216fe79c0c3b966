// A loadable library that lacks the application's entry points.
extern "C" int ostrel_unrelated_symbol() { return 42; }
