# The two commands: `make test` builds everything and runs every test; `make demo` shows the stub at work.
.PHONY: test demo stub clean

test:
	bash scripts/test.sh

demo:
	bash scripts/demo.sh

stub:
	bash scripts/setup.sh
	cmake --preset i686 >/dev/null && cmake --build --preset i686

clean:
	rm -rf build
