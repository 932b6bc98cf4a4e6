class A {
  int f() { return 12r; }
}
