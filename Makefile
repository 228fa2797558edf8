# make run  : install what is needed, build, and run the system on a bundled sample
# make test : install what is needed, build with the sanitizers, run every test
#             (a compiler warning fails that build)

JOBS ?= $(shell nproc)
TEST_BUILD := build/test
RUN_BUILD := build/run

.PHONY: deps run test build-test build-run clean

deps:
	sh scripts/install-deps.sh

# The layer check reads CMake's file API, whose query must be in place
# before a configure to be answered by it. Line tables only (-g1): the
# sanitizers' reports keep their files and lines, and the build on two
# cores takes a quarter less time than with full debug information.
# clang: the same sanitizers, and two thirds of g++'s processor time for
# this tree (the release build stays with the system's compiler).
# A tree configured with another compiler starts again: CMake would drop
# this configure's options with its cache and build without the sanitizers.
build-test: deps
	if [ -f $(TEST_BUILD)/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++$$' $(TEST_BUILD)/CMakeCache.txt; then \
	  rm -rf $(TEST_BUILD); fi
	mkdir -p $(TEST_BUILD)/.cmake/api/v1/query/client-layers
	touch $(TEST_BUILD)/.cmake/api/v1/query/client-layers/codemodel-v2
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_CXX_FLAGS="-O1" -DCMAKE_C_FLAGS="-O1" -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DCMAKE_C_FLAGS_DEBUG="-g1" \
	  -DTILVEX_SANITIZE=ON -DTILVEX_WERROR=ON
	cmake --build $(TEST_BUILD) -j $(JOBS)

test: build-test
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 900

build-run: deps
	cmake -S . -B $(RUN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTILVEX_TESTS=OFF
	cmake --build $(RUN_BUILD) -j $(JOBS)

run: build-run
	sh scripts/run-sample.sh $(RUN_BUILD)

clean:
	rm -rf build
