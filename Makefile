# The two commands of the README. Both install what is missing first.
PRESET ?= default
JOBS ?= $(shell nproc)

.PHONY: deps configure build test play lint clean

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	@SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ctest --preset $(PRESET) -j $(JOBS)

play: build
	@bash scripts/play.sh build/$(PRESET)

lint:
	@bash scripts/lint.sh

clean:
	rm -rf build
