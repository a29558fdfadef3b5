module velkarion/goref

go 1.19
