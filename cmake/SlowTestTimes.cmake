# How long each slow test takes (seconds, the optimised build): its time limit
# is four times that (kyr_slow_test_time, cmake/KyrHelpers.cmake).
kyr_slow_test_time("MainJob/MeetsItsAimsOnTheFullPath.Run/Seed1" 200)
