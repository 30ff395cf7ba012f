// The program that the first menu's package names as its application's. The package's extensions (the command's
// class and its verb) belong to an application, whose program the platform's reference says must be in the
// package, here the package's own folder. The package is kept out of Start, so nothing starts it; started anyway,
// it has nothing to do.
int main() { return 0; }
