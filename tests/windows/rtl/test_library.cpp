// The library that the loading tests load: one function with a known answer.
extern "C" __declspec(dllexport) int RtlTestAnswer() {
  return 42;
}
