"""What the test scripts of this folder share, and only they import: each
test script is named after its test and imports no other."""
