// The program that shows a layer links alone: every object of the layer goes
// in beside this, with only the layers below it to resolve what they call.
int main() { return 0; }
